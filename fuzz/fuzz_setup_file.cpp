// The setups file's reader on any bytes: it either refuses them with a line inside the text, or
// what it read writes back to a text that reads to the same setups and labels, and writing
// that again gives the same bytes. Names, labels and the LAN names stay printable and within
// their length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "instrument/setup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  remote::SetupData read;
  try {
    read = remote::ReadSetupFile(text);
  } catch (const remote::SetupFileError& error) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    FUZZ_CHECK(error.line() >= 1 && error.line() <= lines, "line %d of %d", error.line(), lines);
    return 0;
  }
  for (const auto& setup : read.setups)
    if (setup)
      FUZZ_CHECK(remote::IsPrintableText(setup->name) && setup->name.size() <= remote::kMaxText,
                 "name '%s'", setup->name.c_str());
  for (const std::string& label : read.labels)
    FUZZ_CHECK(remote::IsPrintableText(label) && label.size() <= remote::kMaxText, "label '%s'",
               label.c_str());
  for (const std::string* name : {&read.description, &read.taken})
    FUZZ_CHECK(remote::IsPrintableText(*name) && name->size() <= remote::kMaxDescription,
               "LAN name '%s'", name->c_str());
  const std::string written = remote::SetupFileText(read);
  FUZZ_CHECK(remote::ReadSetupFile(written) == read, "written as:\n%s", written.c_str());
  FUZZ_CHECK(remote::SetupFileText(remote::ReadSetupFile(written)) == written, "written as:\n%s",
             written.c_str());
  return 0;
}
