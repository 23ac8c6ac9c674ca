// karven: KARVEN on the PCI-DIO24D/H board under Linux. The driver's registry data comes from
// the PCI functions in sysfs, the ports from the board's own I/O region. Takes no command line.
#include "board/linux/sysfs_ports.h"
#include "board/linux/sysfs_registry.h"
#include "console/MainUnit.h"
#include "ui/qt/qt_ui.h"

namespace {

constexpr const char* kPciDevices = "/sys/bus/pci/devices";

}  // namespace

int main() {
  ui::QtApplication application("karven");
  application.setTitle("KARVEN");
  board::sysfs::SysfsRegistryStore registry(kPciDevices);
  board::sysfs::SysfsPortBackend board(kPciDevices);
  console::TMainForm MainForm(application, registry, board);
  application.run(MainForm.form());
  return 0;
}
