// QuenlowS: the dial-control service.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/service_framework/service_application.h"
#include "service/host/quenlow_service.h"
#include "service/host/ras_backend.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    quenlow::service::TQUENLOW service(
        [] { return quenlow::service::CreateRasBackend(std::cerr); });
    return quenlow::servicefw::RunServiceApplication(service, arguments);
  } catch (const std::exception& error) {
    std::cerr << "QuenlowS: 予期しないエラーが発生しました: " << error.what() << "\n";
    return 0;
  }
}
