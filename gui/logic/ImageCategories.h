// The fixed categories a disc may be given, in the order the lists show them; the last is the
// one a new image gets.
#pragma once

#include <array>

namespace qnvmain {

inline constexpr std::array<const char*, 12> kImageCategories = {
    "应用软件", "系统工具", "网络软件", "编程开发", "安全相关", "教育教学",
    "图形图像", "游戏娱乐", "多媒体类", "行业软件", "联络聊天", "其它"};

} // namespace qnvmain
