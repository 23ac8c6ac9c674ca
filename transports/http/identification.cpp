/*
 * Builds the identification XML as one string from facts the caller has gathered, and keeps no
 * state between calls. The device comes first, then an IPv4 interface, an IPv6 one if there are
 * such addresses, and last the version and the extended functions. Element writes most values, one
 * escaped line each. Missing facts give empty elements rather than a failure.
 */
#include "transports/http/identification.h"

#include "transports/http/identification_schema.h"

namespace remote::http {
namespace {

// Only text is escaped; name and indent go in as they are, so they must be plain literals.
std::string Element(const char* name, const std::string& text, const char* indent) {
  return std::string(indent) + "<" + name + ">" + Escaped(text) + "</" + name + ">\n";
}

}  // namespace

std::string IdentificationDocument(const IdentificationFacts& facts) {
  const Identity& id = facts.identity;
  // schemaLocation is a pair, the namespace and then the schema's address, parted by a space. The
  // address starts with facts.base, so a reader is sent to the host it asked.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LXIDevice xmlns=\"" +
      std::string(kIdentificationNamespace) +
      "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" +
      kIdentificationNamespace + " " + Escaped(facts.base + kIdentificationSchemaPath) + "\">\n";
  xml += Element("Manufacturer", id.manufacturer, "  ");
  xml += Element("Model", id.model, "  ");
  xml += Element("SerialNumber", id.serial, "  ");
  xml += Element("FirmwareRevision", id.firmware, "  ");
  xml += Element("ManufacturerDescription",
                 "192-channel multiplexer switched through a PCI 24-line digital I/O board", "  ");
  xml += Element("UserDescription", facts.description, "  ");
  xml += Element("IdentificationURL", facts.base + "/lxi/identification", "  ");

  // IPv4 first, with every element a reader of the older schema expects; the address the
  // request came to leads.
  const ui::NetworkInterface none;
  // Without a known interface the empty one stands in, so the IPv4 block is still written, with an
  // empty address, mask and gateway. The reference copies nothing, and v4 points into the same
  // object.
  const ui::NetworkInterface& network = facts.network ? *facts.network : none;
  // The first IPv4 address is the fallback, for instance when the request came in over IPv6 and no
  // entry matches.
  const ui::InterfaceAddress* v4 = network.ipv4.empty() ? nullptr : &network.ipv4.front();
  for (const ui::InterfaceAddress& address : network.ipv4)
    if (address.address == facts.requestAddress) v4 = &address;
  const std::string name =
      network.name.empty() ? std::string() : " InterfaceName=\"" + Escaped(network.name) + "\"";
  xml += "  <Interface xsi:type=\"NetworkInformation\" InterfaceType=\"LXI\" IPType=\"IPv4\"" +
         name + ">\n";
  for (const std::string& resource : facts.resources)
    xml += Element("InstrumentAddressString", resource, "    ");
  xml += Element("Hostname", facts.hostName, "    ");
  xml += Element("IPAddress", v4 != nullptr ? v4->address : std::string(), "    ");
  xml += Element("SubnetMask", v4 != nullptr ? ui::Ipv4Mask(v4->prefix) : std::string(), "    ");
  xml += Element("MACAddress", network.mac, "    ");
  xml += Element("Gateway", network.gateway, "    ");
  xml += Element("DHCPEnabled", network.dhcp ? "true" : "false", "    ");
  // DHCP is taken from the interface, but this is judged from the chosen address alone.
  xml += Element("AutoIPEnabled", v4 != nullptr && ui::IsAutoIp(v4->address) ? "true" : "false",
                 "    ");
  xml += "  </Interface>\n";
  // Unlike the IPv4 block, this one is left out when there is no address; several addresses share
  // the one Interface element.
  if (!network.ipv6.empty()) {
    // IPv6: no mask, gateway or DHCP state, as the schema asks.
    xml += "  <Interface xsi:type=\"NetworkInformation\" InterfaceType=\"LXI\" IPType=\"IPv6\"" +
           name + ">\n";
    xml += Element("Hostname", facts.hostName, "    ");
    for (const ui::InterfaceAddress& address : network.ipv6)
      xml += Element("IPAddress", address.address, "    ");
    xml += Element("MACAddress", network.mac, "    ");
    xml += "  </Interface>\n";
  }
  xml += Element("LXIVersion", kLxiVersion, "  ");
  xml += "  <LXIExtendedFunctions>\n";
  for (const ExtendedFunction& function : facts.functions)
    xml += "    <Function FunctionName=\"" + Escaped(function.name) + "\" Version=\"" +
           Escaped(function.version) + "\"/>\n";
  xml += "  </LXIExtendedFunctions>\n</LXIDevice>\n";
  return xml;
}

std::string_view IdentificationSchema() { return kIdentificationSchemaText; }

}  // namespace remote::http
