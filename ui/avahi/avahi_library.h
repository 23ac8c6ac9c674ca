// Avahi's client library, loaded only when something is announced: a program that announces
// nothing (remote control off) maps neither it nor its pages.
#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>

#include <string>

namespace ui {

// The functions of the library that KARVEN calls.
struct AvahiApi {
  decltype(&::avahi_age) age = nullptr;
  decltype(&::avahi_alternative_service_name) alternative_service_name = nullptr;
  decltype(&::avahi_free) free = nullptr;
  decltype(&::avahi_strerror) strerror = nullptr;
  decltype(&::avahi_string_list_add_pair) string_list_add_pair = nullptr;
  decltype(&::avahi_string_list_free) string_list_free = nullptr;
  decltype(&::avahi_client_errno) client_errno = nullptr;
  decltype(&::avahi_client_free) client_free = nullptr;
  decltype(&::avahi_client_get_host_name_fqdn) client_get_host_name_fqdn = nullptr;
  decltype(&::avahi_client_new) client_new = nullptr;
  decltype(&::avahi_entry_group_add_service_strlst) entry_group_add_service_strlst = nullptr;
  decltype(&::avahi_entry_group_commit) entry_group_commit = nullptr;
  decltype(&::avahi_entry_group_new) entry_group_new = nullptr;
  decltype(&::avahi_entry_group_reset) entry_group_reset = nullptr;
};

// The library's functions, loaded at the first call; null, with the reason in why, where the
// library or one of its functions is missing.
const AvahiApi* LoadAvahi(std::string* why);
// Called only once LoadAvahi has succeeded: every Avahi object comes from its functions.
const AvahiApi& Avahi();

}  // namespace ui
