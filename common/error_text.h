// The facts of an Error in words: one Japanese sentence (UTF-8) of what happened, naming the
// file, line and name involved, for the programs to build their messages from. What a person
// should do next depends on the program and where the error met them, so it is only classified
// here (ErrorAdvice) and worded by each program.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace quenlow {

// What happened, e.g. "ファイル「/home/a/.config/quenlow/user.reg」の 4 行目に誤りがあります
// （値の名前の後に「=」がありません）。" Names that are not valid UTF-8 or hold control
// characters are shown with replacement characters, never raw.
std::string DescribeError(const Error& error);

// The C library's text for `errno_value` in the user's locale, as UTF-8.
std::string SystemErrorText(int errno_value);

// The kind of thing a person can do about an error.
enum class ErrorAdvice {
  kFixOrMoveFile,             // the file is damaged: fix it or move it aside (it is left as is)
  kCheckPermissionsAndSpace,  // check access rights of the file and folder, and free space
  kWaitAndRetry,              // another program holds the file; try again in a moment
  kSetHome,                   // set HOME (or the XDG folders)
  kUseAnotherName,            // the name cannot be stored; choose another
  kEnterPasswordAgain,        // a stored password is lost; give it again (and store it anew)
  kNone,                      // nothing specific: report it
};
ErrorAdvice AdviceFor(const Error& error);

// `text` as it may be shown: invalid UTF-8 and control characters become U+FFFD.
std::string ShownName(std::string_view text);

}  // namespace quenlow
