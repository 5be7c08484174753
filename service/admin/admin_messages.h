// Every sentence quenlow-admin says to a person. The layers below report facts or status codes;
// the words are chosen here and nowhere else.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "service/admin/admin_commands.h"

namespace quenlow::admin {

// The usage, built from the subcommand table; standard output for --help, standard error after
// a command line that was not understood.
std::string UsageText(std::span<const Subcommand> subcommands);
std::string VersionText();

std::string SharedConnectionSetText(std::string_view entry_name_utf8);
std::string SharedConnectionClearedText();
std::string NothingSharedText();
std::string EntryNameNotUtf8Text();
std::string EntryNameNotAllowedText();
std::string SharedValueWrongTypeText();

// The registry step that failed, for RegistryStepFailedText.
enum class RegistryStep { kOpenKey, kRead, kWrite, kDelete };
std::string RegistryStepFailedText(RegistryStep step, const Status& status);

// What went wrong in the registry, for every sentence that reports a registry failure.
std::string RegistryFailureText(const Status& status);

}  // namespace quenlow::admin
