#pragma once
// The system's reason for a failed file operation (an errno value), in the application's
// language: "磁盘已满" rather than "Unknown error". Common reasons have their own text; any
// other shows the system's own words with the number. No trailing punctuation. Any thread.

#include <QString>

namespace pemblo {

QString systemErrorText(int errnum);

}  // namespace pemblo
