/*
 * Turns a configured choice into a running backend: the name is compared with the listed providers
 * in order, and the match's Create receives the phonebook and the diagnostics callback.
 */
#include "service/host/ras_backend.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "service/core/ras_backends.h"

namespace quenlow::service {
namespace {

// The unnamed list argument is there only so that the provider types can be deduced from it.
template <ras::BackendProvider... Providers>
std::unique_ptr<ras::RasApi> CreateNamed(RasBackendList<Providers...> /*backends*/,
                                         std::string_view name, const ras::BackendSetup& setup) {
  // Stays null when no provider matches, which CreateRasBackend turns into an exception. A match
  // ends the search even if its Create returned null, because the comma expression yields true
  // regardless.
  std::unique_ptr<ras::RasApi> backend;
  // The first provider of that name makes it; the fold stops there.
  [[maybe_unused]] const bool found =
      ((name == Providers::kName ? (backend = Providers::Create(setup), true) : false) || ...);
  return backend;
}

}  // namespace

bool PhonebookRefused(const Error& problem) {
  return problem.code == ErrorCode::kFileNotRegular || problem.code == ErrorCode::kFileTooLarge;
}

std::unique_ptr<ras::RasApi> CreateRasBackend(const RasBackendChoice& choice,
                                              std::function<void(const Error&)> diagnostics) {
  std::unique_ptr<ras::RasApi> backend =
      CreateNamed(RasBackends{}, choice.name,
                  {.phonebook = choice.phonebook, .diagnostics = std::move(diagnostics)});
  // The choice only ever names a listed provider.
  if (!backend) throw std::logic_error("no dial backend is named " + std::string(choice.name));
  return backend;
}

}  // namespace quenlow::service
