// The editor's numbered texts: every box, caption, column title and button label takes its
// text from here by number.
#pragma once

namespace editor {

constexpr int kMessageSlots = 60;

// The text of slot number; "" for an empty slot or a number outside the table.
const char* MessageText(int number);

} // namespace editor
