/*
 * Stores, finds and removes named secrets through libsecret's blocking calls, and tells whether a
 * service is there to ask. Lookup and Store share one schema and use the name as its single
 * attribute, so what one writes the other finds. Failures arrive as a GError, which TakeMessage
 * turns into text and frees; callers get false and, if they passed a string, the reason.
 */
#include "Platform/Secrets/QVKSecretService.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

namespace qvk::SecretService {
namespace {

const char* const ServiceBusName = "org.freedesktop.secrets";
constexpr int BusCallTimeoutMs = 3000;

const SecretSchema* Schema() {
  // The attribute list ends at the null name. With no flags set, libsecret matches the schema's
  // name as well as the attribute.
  static const SecretSchema schema = {
      "org.quorvan.qvksim.ServiceToken",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

// The service's own message, then the error is freed.
std::string TakeMessage(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) {
    g_error_free(error);
  }
  // Lookup and Store add their own full stop, so "Timed out. " becomes "Timed out" here.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "no reason given" : text;
}

} // namespace

bool IsRunning() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    return false; // a bus would have to be launched, which is not ours to do
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    // Called only to free the error; the text is dropped.
    TakeMessage(error);
    return false;
  }
  // Asks the bus itself whether the name has an owner, which does not start a service that is
  // merely installed.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", ServiceBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      BusCallTimeoutMs, nullptr, &error);
  bool bOwned = false;
  if (answer != nullptr) {
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    bOwned = owned != FALSE;
    g_variant_unref(answer);
  } else {
    TakeMessage(error);
  }
  g_object_unref(bus);
  return bOwned;
}

bool Lookup(std::string_view name, std::string& value, std::string* reason) {
  const std::string key(name);
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(Schema(), nullptr, &error, "name", key.c_str(), nullptr);
  // A null result alone means there is no entry, so only the error tells a failure apart.
  if (error != nullptr) {
    SetReason(reason,
              "The secret service could not be asked for " + key + ": " + TakeMessage(error) + ".");
    return false;
  }
  value = found != nullptr ? found : "";
  if (found != nullptr) {
    secret_password_free(found);
  }
  return true;
}

bool Store(std::string_view name, const std::string& value, std::string* reason) {
  const std::string key(name);
  GError* error = nullptr;
  if (value.empty()) {
    // Clearing an entry that does not exist sets no error, so it counts as success.
    secret_password_clear_sync(Schema(), nullptr, &error, "name", key.c_str(), nullptr);
  } else {
    const std::string label = "Quorvan flood simulator: " + key;
    secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                               nullptr, &error, "name", key.c_str(), nullptr);
  }
  if (error != nullptr) {
    SetReason(reason,
              "The secret service could not store " + key + ": " + TakeMessage(error) + ".");
    return false;
  }
  return true;
}

} // namespace qvk::SecretService
