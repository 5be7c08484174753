// Where the service keeps what its secure channel needs, beside the machine hive in its state
// folder: its key pair and certificate (made at first start), and the list of approved clients.
#pragma once

#include <filesystem>

namespace quenlow::service {

// $QUENLOW_ROOT/var/lib/quenlow
std::filesystem::path ServiceStateFolder();
// server-key.pem (0600, the service user's) and server-cert.pem in that folder.
std::filesystem::path ServerKeyPath();
std::filesystem::path ServerCertificatePath();

}  // namespace quenlow::service
