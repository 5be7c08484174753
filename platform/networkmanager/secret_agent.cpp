/*
 * Exports a D-Bus object whose GetSecrets calls are packed into a SecretsRequest and passed to the
 * handler given at construction. The handler's answer goes back as the reply or, when it holds no
 * secrets, as a D-Bus error. The other three methods have empty bodies and merely complete the
 * call.
 */
#include "platform/networkmanager/secret_agent.h"

#include <utility>
#include <vector>

#include "platform/networkmanager/nm_dbus_names.h"

namespace quenlow::networkmanager {

SecretAgent::SecretAgent(sdbus::IConnection& connection, Handler handler)
    : handler_(std::move(handler)),
      object_(sdbus::createObject(connection, std::string(nm::kSecretAgentPath))) {
  const std::string interface(nm::kSecretAgentInterface);
  object_->registerMethod("GetSecrets")
      .onInterface(interface)
      .implementedAs(
          [this](const SettingsDict& settings, const sdbus::ObjectPath& path,
                 const std::string& setting, const std::vector<std::string>& /*hints*/,
                 std::uint32_t flags) { return GetSecrets(settings, path, setting, flags); });
  object_->registerMethod("CancelGetSecrets")
      .onInterface(interface)
      .implementedAs([](const sdbus::ObjectPath& /*path*/, const std::string& /*setting*/) {});
  object_->registerMethod("SaveSecrets")
      .onInterface(interface)
      .implementedAs([](const SettingsDict& /*settings*/, const sdbus::ObjectPath& /*path*/) {});
  object_->registerMethod("DeleteSecrets")
      .onInterface(interface)
      .implementedAs([](const SettingsDict& /*settings*/, const sdbus::ObjectPath& /*path*/) {});
  // The methods become callable only here, so every registration has to precede it.
  object_->finishRegistration();
}

SettingsDict SecretAgent::GetSecrets(const SettingsDict& settings, const sdbus::ObjectPath& path,
                                     const std::string& setting, std::uint32_t flags) {
  SecretsRequest request;
  request.connection_path = path;
  request.setting = setting;
  request.flags = flags;
  // The sender is known only while a call is being processed; without a current message it stays
  // empty.
  if (const sdbus::Message* message = object_->getCurrentlyProcessedMessage()) {
    request.sender = message->getSender();
  }
  // ReadProfileSummary needs id, uuid and type together, so a profile lacking any of them leaves
  // connection_uuid empty.
  if (const auto summary = ReadProfileSummary(settings)) request.connection_uuid = summary->uuid;
  SecretsAnswer answer = handler_(request);
  if (!answer.secrets) {
    // sdbus-c++ turns this exception into the error reply, under the name the handler chose.
    throw sdbus::Error(answer.error_name, "no secrets for this request");
  }
  return std::move(*answer.secrets);
}

}  // namespace quenlow::networkmanager
