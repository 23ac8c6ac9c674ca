// LXI's identification document as the instrument serves it, checked with xmllint against the
// LXI Consortium's own schemas (tests/data/lxi), for the networks a bench PC may have.
#include "transports/http/identification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "ui/network.h"

namespace {

using remote::http::IdentificationDocument;
using remote::http::IdentificationFacts;
using testing::HasSubstr;
using testing::Not;

// The trailing slash is part of the value: callers append a bare schema file name to it.
const std::string kSchemas = std::string(KARVEN_SOURCE_DIR) + "/tests/data/lxi/";

// What xmllint says of the document against the schema, and whether it accepted it.
struct Verdict {
  // Stays false when the command can't be started, so a machine without a working xmllint fails
  // these tests rather than passing them.
  bool valid = false;
  std::string said;
};

// Writes the document to a temporary file, runs xmllint on it through the shell and takes the
// verdict from the exit status; the printed text only serves the failure messages.
Verdict Validate(const std::string& document, const std::string& schema) {
  // The process ID keeps test programs running side by side off each other's file. Calls within
  // one process share the name, so they have to run one after another.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("karven-identification-" + std::to_string(::getpid()) + ".xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(file) << document;
  // xmllint reports on standard error, while popen hands over standard output alone, hence 2>&1.
  // With --nonet it doesn't fetch anything over the network, so the verdict rests on the local
  // files.
  const std::string command =
      "xmllint --noout --nonet --schema '" + kSchemas + schema + "' '" + file.string() + "' 2>&1";
  Verdict verdict;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return verdict;
  // A line longer than 511 characters arrives in several pieces, which the loop joins again.
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) verdict.said += buffer;
  // pclose waits for the command to end. Zero means the document was accepted; a schema violation,
  // malformed XML or a shell that finds no xmllint each give another status.
  verdict.valid = ::pclose(pipe) == 0;
  std::filesystem::remove(file);
  return verdict;
}

// The document with the older schema's namespace: what a reader of 1.0 by element names sees.
std::string AsVersion1(std::string document) {
  const std::string from = remote::http::kIdentificationNamespace;
  const std::string to = "http://www.lxistandard.org/InstrumentIdentification/1.0";
  // The search goes on behind the text just put in, so a replacement is never searched again and
  // the loop ends whatever the two strings share.
  for (std::size_t at = document.find(from); at != std::string::npos;
       at = document.find(from, at + to.size()))
    document.replace(at, from.size(), to);
  return document;
}

// The common starting point: each call builds a new value, so a test can alter its copy without
// touching another's. requestAddress is also the interface's IPv4 address, and a test that changes
// one has to keep the two in step.
IdentificationFacts Facts() {
  IdentificationFacts facts;
  facts.identity = {"KARVEN", "PCI-DIO24D/H", "SIM", "1.2.0"};
  facts.description = "KARVEN PCI-DIO24D/H SIM on bench3";
  facts.base = "http://192.168.7.2:8080";
  facts.hostName = "bench3.local";
  facts.requestAddress = "192.168.7.2";
  facts.resources = {"TCPIP::bench3.local::5025::SOCKET", "TCPIP::bench3.local::inst0::INSTR"};
  facts.functions = {remote::http::kVxi11Function};
  ui::NetworkInterface eth;
  eth.name = "eth0";
  eth.mac = "52-54-00-12-34-56";
  eth.ipv4 = {{"192.168.7.2", 24, true}};
  eth.gateway = "192.168.7.1";
  eth.dhcp = true;
  facts.network = eth;
  return facts;
}

TEST(Identification, ValidAgainstTheOfficialSchemas) {
  struct Case {
    const char* what;
    IdentificationFacts facts;
    bool version1;  // also read by the older schema, once its namespace is given
  };
  // Adds IPv6 addresses beside the IPv4 one; this case is held against the 2.0 schema alone.
  IdentificationFacts dual = Facts();
  dual.network->ipv6 = {{"fe80::5054:ff:fe12:3456", 64, false}, {"2001:db8::2", 64, true}};
  // A link-local network: a 169.254 address with a 16-bit prefix, no gateway and no DHCP. The
  // request address moves along, or it would name an address the interface no longer has.
  IdentificationFacts autoIp = Facts();
  autoIp.network->ipv4 = {{"169.254.10.20", 16, false}};
  autoIp.network->gateway.clear();
  autoIp.network->dhcp = false;
  autoIp.requestAddress = "169.254.10.20";
  IdentificationFacts unknown = Facts();
  unknown.network.reset();  // no interface holds the address
  unknown.resources.clear();
  unknown.functions.clear();
  // An unescaped '<' or '&' would leave the document malformed, and xmllint would refuse it
  // whatever the schema says.
  IdentificationFacts hostile = Facts();
  hostile.description = "bench <3> & \"5\" 'x'";
  hostile.base = "http://[fe80::1]:8080";
  Case cases[] = {
      {"IPv4 over DHCP", Facts(), true},      {"IPv4 and IPv6", dual, false},
      {"link-local IPv4", autoIp, true},      {"no interface found", unknown, true},
      {"markup in the texts", hostile, true},
  };
  for (const Case& c : cases) {
    const std::string document = IdentificationDocument(c.facts);
    const Verdict v2 = Validate(document, "InstrumentIdentification-2.0.xsd");
    EXPECT_TRUE(v2.valid) << c.what << "\n" << v2.said << document;
    if (c.version1) {
      const Verdict v1 = Validate(AsVersion1(document), "InstrumentIdentification-1.0.xsd");
      EXPECT_TRUE(v1.valid) << c.what << "\n" << v1.said;
    }
  }
}

// The validator itself rejects what the schema forbids: the check above can fail.
TEST(Identification, TheValidatorRejectsABrokenDocument) {
  // Without LXIVersion the same document passes 2.0 and fails 1.0, which shows that the two
  // schemas differ in effect and that AsVersion1 really leads to the older one.
  std::string document = IdentificationDocument(Facts());
  const std::string version = "<LXIVersion>1.6</LXIVersion>";
  // If the exact text is no longer in the document, find gives npos and erase throws, so the test
  // can't go on with an unchanged document.
  document.erase(document.find(version), version.size());
  EXPECT_TRUE(Validate(document, "InstrumentIdentification-2.0.xsd").valid);  // optional in 2.0
  EXPECT_FALSE(Validate(AsVersion1(document), "InstrumentIdentification-1.0.xsd").valid);
  std::string reordered = IdentificationDocument(Facts());
  // Indentation and line end are included, so a whole line moves: the document keeps its elements
  // and only their order breaks the schema.
  const std::string model = "  <Model>PCI-DIO24D/H</Model>\n";
  reordered.erase(reordered.find(model), model.size());
  reordered.insert(reordered.find("  <UserDescription>"), model);
  EXPECT_FALSE(Validate(reordered, "InstrumentIdentification-2.0.xsd").valid);
}

TEST(Identification, CarriesWhatTheNetworkAndTheServicesSay) {
  IdentificationFacts facts = Facts();
  facts.network->ipv4.push_back({"10.0.0.5", 8, false});
  facts.requestAddress = "10.0.0.5";  // the address the request came to leads
  const std::string document = IdentificationDocument(facts);
  for (const char* expected : {
           "xsi:schemaLocation=\"http://lxistandard.org/schemas/InstrumentIdentification/2.0 "
           "http://192.168.7.2:8080/lxi/schemas/InstrumentIdentification/2.0/"
           "InstrumentIdentification.xsd\"",
           "<UserDescription>KARVEN PCI-DIO24D/H SIM on bench3</UserDescription>",
           "<IdentificationURL>http://192.168.7.2:8080/lxi/identification</IdentificationURL>",
           "InterfaceType=\"LXI\" IPType=\"IPv4\" InterfaceName=\"eth0\"",
           "<InstrumentAddressString>TCPIP::bench3.local::5025::SOCKET</InstrumentAddressString>",
           "<InstrumentAddressString>TCPIP::bench3.local::inst0::INSTR</InstrumentAddressString>",
           "<Hostname>bench3.local</Hostname>",
           "<IPAddress>10.0.0.5</IPAddress>",
           "<SubnetMask>255.0.0.0</SubnetMask>",
           "<MACAddress>52-54-00-12-34-56</MACAddress>",
           "<Gateway>192.168.7.1</Gateway>",
           "<DHCPEnabled>true</DHCPEnabled>",
           "<AutoIPEnabled>false</AutoIPEnabled>",
           "<LXIVersion>1.6</LXIVersion>",
           "<Function FunctionName=\"LXI VXI-11 Discovery and Identification\" Version=\"1.1\"/>",
       })
    EXPECT_THAT(document, HasSubstr(expected));
  // The maker's site, which KARVEN has none of, is not the instrument's own page.
  EXPECT_THAT(document, Not(HasSubstr("HomepageURL")));
}

// A prefix of 23 is 8 + 8 + 7 leading one bits, so the third byte is 254. Prefixes out of range
// are held to the nearest end: 33 counts as 32, and -1 as 0.
TEST(Identification, Masks) {
  const std::pair<int, const char*> cases[] = {
      {0, "0.0.0.0"},          {8, "255.0.0.0"},        {16, "255.255.0.0"},
      {23, "255.255.254.0"},   {24, "255.255.255.0"},   {30, "255.255.255.252"},
      {32, "255.255.255.255"}, {33, "255.255.255.255"}, {-1, "0.0.0.0"},
  };
  for (const auto& [prefix, mask] : cases) EXPECT_EQ(ui::Ipv4Mask(prefix), mask) << prefix;
  // Both leading numbers have to match in full and at the start: 169.25 is too short, and 169.254
  // further inside an address doesn't count.
  EXPECT_TRUE(ui::IsAutoIp("169.254.0.1"));
  EXPECT_FALSE(ui::IsAutoIp("169.25.0.1"));
  EXPECT_FALSE(ui::IsAutoIp("10.169.254.1"));
}

// resolv.conf as the resolver reads it: nameserver lines only, the address up to a blank or a
// comment, in the file's order.
TEST(Identification, NameServersOfResolvConf) {
  EXPECT_THAT(ui::NameServers("# by NetworkManager\nsearch lab.example\nnameserver 10.0.0.1\n"
                              "nameserver\t::1 # local\r\n;nameserver 10.9.9.9\n"
                              "nameservers 10.8.8.8\nnameserver\nnameserver 10.0.0.2;x\n"
                              "options edns0\n nameserver 10.7.7.7\nnameserver fe80::1%eth0"),
              testing::ElementsAre("10.0.0.1", "::1", "10.0.0.2", "fe80::1%eth0"));
  EXPECT_THAT(ui::NameServers(""), testing::IsEmpty());
}

// The comparison is byte for byte, so the file is opened in binary mode to keep its line ends as
// they are.
TEST(Identification, TheServedSchemaIsTheOfficialOne) {
  std::ifstream official(kSchemas + "InstrumentIdentification-2.0.xsd", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(official)), {});
  // A file that can't be opened reads as empty text; stopping here tells that apart from a schema
  // that differs.
  ASSERT_FALSE(text.empty());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both schemas in full.
  EXPECT_TRUE(remote::http::IdentificationSchema() == text);
}

}  // namespace
