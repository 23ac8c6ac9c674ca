// karven: KARVEN on the PCI-DIO24D/H board under Linux.
#include <sys/auxv.h>

#include <cstdio>

#include "app/qt_program.h"
#include "board/linux/linux_backend.h"

int main(int argc, char** argv) {
  // Set-user-ID, set-group-ID or file capabilities would hand the operator's environment
  // (Qt's plugin paths among it) powers the operator does not have.
  if (::getauxval(AT_SECURE) != 0) {
    std::fputs(
        "karven must not be given extra privileges; give the operator the karven group "
        "instead.\n",
        stderr);
    return 1;
  }
  return app::RunQtProgram(argc, argv, "karven", board::MakeBackend<board::sysfs::LinuxBackend>,
                           app::Beside::Nothing);
}
