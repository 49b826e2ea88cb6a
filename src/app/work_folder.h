#pragma once

#include <optional>
#include <string>

// The option of the Start-menu entry: the program works in Documents\Brenvik
// of whoever starts it, which it makes the first time. The entry cannot
// start it there itself: on a PC shared by several users, the folder of a
// user who never started it does not exist yet.
inline constexpr const char* kWorkInDocumentsOption = "--work-in-documents";

// Makes Documents\Brenvik when it is not there and enters it. The reason
// when it cannot be made or entered.
std::optional<std::string> enter_documents_work_folder();
