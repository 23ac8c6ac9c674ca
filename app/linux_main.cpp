// karven: KARVEN on the PCI-DIO24D/H board under Linux. The driver's registry data comes from
// the PCI functions in sysfs, the ports from the board's own I/O region. Reads only the
// remote-control options.
#include "app/command_line.h"
#include "board/linux/sysfs_ports.h"
#include "board/linux/sysfs_registry.h"
#include "console/MainUnit.h"
#include "ui/qt/qt_ui.h"

namespace {

constexpr const char* kPciDevices = "/sys/bus/pci/devices";

}  // namespace

int main(int argc, char** argv) {
  remote::Options options;
  if (auto status = app::ReadCommandLine(argc, argv, "karven", options)) return *status;
  ui::QtApplication application("karven");
  application.setTitle("KARVEN");
  board::sysfs::SysfsRegistryStore registry(kPciDevices);
  board::sysfs::SysfsPortBackend board(kPciDevices);
  console::TMainForm MainForm(application, registry, board);
  // A failure to listen is shown over the window, not before it.
  if (options.remote) application.showMainForm(MainForm.form());
  auto remote = app::StartRemote(application, MainForm, options, remote::BoardSerial(MainForm));
  application.run(MainForm.form());
  return 0;
}
