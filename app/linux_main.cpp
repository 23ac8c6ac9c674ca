// karven: KARVEN on the PCI-DIO24D/H board under Linux. The driver's registry data comes from
// the PCI functions in sysfs, the ports from the board's own I/O region. Reads only the
// remote-control options.
#include <sys/auxv.h>

#include <cstdio>

#include "app/command_line.h"
#include "board/linux/pci_sysfs.h"
#include "board/linux/sysfs_ports.h"
#include "board/linux/sysfs_registry.h"
#include "console/MainUnit.h"
#include "ui/qt/qt_ui.h"

namespace {

constexpr const char* kPciDevices = "/sys/bus/pci/devices";

}  // namespace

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
  remote::Options options;
  if (auto status = app::ReadCommandLine(argc, argv, "karven", options)) return *status;
  ui::QtApplication application("karven");
  application.setTitle("KARVEN");
  board::sysfs::PciFunctionSnapshot functions(kPciDevices);
  board::sysfs::SysfsRegistryStore registry(functions);
  board::sysfs::SysfsPortBackend board(functions);
  console::TMainForm MainForm(application, registry, board);
  // A failure to listen is shown over the window, not before it.
  if (options.remote) application.showMainForm(MainForm.form());
  auto remote = app::StartRemote(application, MainForm, options, remote::BoardSerial(MainForm));
  application.run(MainForm.form());
  return 0;
}
