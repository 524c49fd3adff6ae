/*
 * Resolves the wizard's numbered texts: Text first asks the language lookup under
 * "frmUpdateOnline.str_<n>", and Default's fixed table answers when there is no lookup, no such
 * key or an empty override.
 */
#include "update/UpdateTexts.h"

#include <map>

namespace update {

std::string UpdateTexts::Default(int n) {
  // The table is built on the first call and then reused; a number it does not list, such as 35,
  // gives an empty string.
  static const std::map<int, std::string> kDefaults = {
      // The characters 25 and 26 stand for a line break in the stored texts.
      {7, "无法下载文件\x19\x1a从："},
      {15, "选择存放升级包文件的目录"},
      {16, "完成(&O)"},
      {17, "开始下载"},
      {18, "开始升级"},
      {19, "完成"},
      {20, "请先选择存放升级文件的目录"},
      {21, "提醒"},
      {22, "选择目录没有任何升级包，请重新选择目录"},
      {23, "下一步(&N)"},
      {24, "下一步"},
      {28, "提示"},
      {29, "您下载的升级包自动备份到了"},
      {30, "正在连接..."},
      {31, "连接错误"},
      {32, "(最快)"},
      {33, "选择本地升级信息"},
      {34, "请选择一个站点下载升级程序!"},
      {36, "    升级过程发生了错误(升级包文件被病毒感染或者更新过程错误),请重新升级。"},
      {37, "    恭喜！！！升级成功！！！"},
      {38, "已经下载完毕，立即升级吗？"},
      {39, "无法连接到升级服务器,或者服务器没有可用的升级包"},
      {40, "连接错误"},
      {41, "    您现在的版本是 "},
      {42, "    您现在已经是最高版本，无需升级！！！"},
      {43, "    您已经下载了升级文件，但是没有升级，您可以以后进行本地升级！"},
      {44, "无法下载文件　"},
      {50, "在线升级"},
      {51, "该升级包已升级成功，系统需要重启！"},
      {52, "警告"},
      {53, "请先将数据存盘,然后点击确定"},
  };
  auto it = kDefaults.find(n);
  return it == kDefaults.end() ? std::string() : it->second;
}

std::string UpdateTexts::Text(int n) const {
  if (lookup_) {
    // An override that is present but empty counts as none, so a blank entry in the language file
    // cannot blank out a text; with no override, Text(17) returns Default(17).
    if (std::optional<std::string> text = lookup_("frmUpdateOnline.str_" + std::to_string(n));
        text && !text->empty()) {
      return *text;
    }
  }
  return Default(n);
}

} // namespace update
