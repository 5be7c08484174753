// The version resource of QuenlowC, in the program file's ".quenlow_version" section, where the
// about box reads it back from the running program file.
#include <array>
#include <string_view>

#include "client/gui/version_resource.h"
#include "client/gui/version_texts.h"

#ifndef QUENLOW_FILE_VERSION
#error "QUENLOW_FILE_VERSION must name the program's version"
#endif

namespace quenlow::gui {
namespace {

constexpr auto kVersionParts = std::to_array<std::string_view>({
    kVersionResourceMagic, kStringFileInfoJapanese, "ProductName", kVersionProductName.cp932,
    "FileVersion", QUENLOW_FILE_VERSION, "LegalCopyright", kVersionLegalCopyright.cp932, "Comments",
    kVersionComments.cp932,
    "",  // end of the table
    "",  // end of the resource
});

[[gnu::section(".quenlow_version"), gnu::used]] constexpr auto kVersionResource =
    JoinWithNuls<JoinedSize(kVersionParts)>(kVersionParts);

}  // namespace
}  // namespace quenlow::gui
