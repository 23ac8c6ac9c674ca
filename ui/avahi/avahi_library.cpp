/*
 * Loads Avahi's client library at run time and gathers its functions in one table. The first
 * LoadAvahi call does the work, and later calls return the same outcome. Avahi() dereferences that
 * outcome unchecked, so a successful load must come first.
 */
#include "ui/avahi/avahi_library.h"

#include <dlfcn.h>

namespace ui {

const AvahiApi* LoadAvahi(std::string* why) {
  static std::string failure;
  // Runs once, and a failure is kept too: a library installed later is found only after the
  // program restarts. The handle is never closed, because the table points into the library.
  static const AvahiApi* loaded = []() -> const AvahiApi* {
    void* library = dlopen("libavahi-client.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      failure = dlerror();
      return nullptr;
    }
    static AvahiApi api;
    const auto Bind = [library]<typename F>(F& function, const char* name) {
      function = reinterpret_cast<F>(dlsym(library, name));
      return function != nullptr;
    };
    // The chain stops at the first missing function, so dlerror() below describes that one.
    if (Bind(api.age, "avahi_age") &&
        Bind(api.alternative_service_name, "avahi_alternative_service_name") &&
        Bind(api.free, "avahi_free") && Bind(api.strerror, "avahi_strerror") &&
        Bind(api.string_list_add_pair, "avahi_string_list_add_pair") &&
        Bind(api.string_list_free, "avahi_string_list_free") &&
        Bind(api.client_errno, "avahi_client_errno") &&
        Bind(api.client_free, "avahi_client_free") &&
        Bind(api.client_get_host_name_fqdn, "avahi_client_get_host_name_fqdn") &&
        Bind(api.client_new, "avahi_client_new") &&
        Bind(api.entry_group_add_service_strlst, "avahi_entry_group_add_service_strlst") &&
        Bind(api.entry_group_commit, "avahi_entry_group_commit") &&
        Bind(api.entry_group_new, "avahi_entry_group_new") &&
        Bind(api.entry_group_reset, "avahi_entry_group_reset"))
      return &api;
    failure = dlerror();
    return nullptr;
  }();
  if (loaded == nullptr && why != nullptr) *why = failure;
  return loaded;
}

const AvahiApi& Avahi() { return *LoadAvahi(nullptr); }

}  // namespace ui
