// LXI's identification document, /lxi/identification: who the instrument is, how to reach it
// over the interface the request came in on, and the extended functions it serves. It follows
// the InstrumentIdentification 2.0 schema, which the instrument serves itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transports/http/panel.h"
#include "ui/network.h"

namespace remote::http {

inline constexpr const char* kIdentificationNamespace =
    "http://lxistandard.org/schemas/InstrumentIdentification/2.0";
// Where the instrument serves that schema, which the document's xsi:schemaLocation names.
inline constexpr const char* kIdentificationSchemaPath =
    "/lxi/schemas/InstrumentIdentification/2.0/InstrumentIdentification.xsd";
// The LXI version the page and the document declare, and the page's declaration line.
inline constexpr const char* kLxiVersion = "1.6";
inline constexpr const char* kLxiVersionLine = "LXI Version: 1.6 LXI Device Specification 2023";

struct ExtendedFunction {
  std::string name;     // "LXI VXI-11 Discovery and Identification"
  std::string version;  // "1.1"
};
inline const ExtendedFunction kVxi11Function{"LXI VXI-11 Discovery and Identification", "1.1"};

struct IdentificationFacts {
  Identity identity;
  std::string description;     // the service name as announced
  std::string base;            // "http://host:port", what the request named
  std::string hostName;        // the mDNS host name, "bench3.local", or what names the machine
  std::string requestAddress;  // the local address the request came in on
  std::optional<ui::NetworkInterface> network;  // the interface of requestAddress
  std::vector<std::string> resources;           // VISA resources served
  std::vector<ExtendedFunction> functions;
};

std::string IdentificationDocument(const IdentificationFacts& facts);

// The schema itself, as the LXI Consortium publishes it.
std::string_view IdentificationSchema();

}  // namespace remote::http
