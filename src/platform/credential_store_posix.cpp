/*
 * Reaches the Secret Service through libsecret's blocking calls. Reading, writing and removing
 * share one path: connect, search by the two attributes, then settle on a single item before
 * acting on it. Each operation connects and searches anew, so no item is carried from one to the
 * next. Library errors are taken into an owning pointer at once and turned into the shared failure
 * texts, with an unreachable service kept apart from other failures.
 */
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/system_names.h"

namespace platform {
namespace {

// Items are found by their two attributes alone, whichever program stored them.
const SecretSchema kSchema = {
    "org.corveth.Desktop.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// These deleters let unique_ptr release GLib objects on every return path. A unique_ptr holding
// null never calls its deleter, so an error pointer that a successful call left null can be
// wrapped without a test.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Frees the nodes and drops the reference on each item, so an item taken from the list is valid
// only while the list lives.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Errors that mean the Secret Service itself cannot be reached, as opposed to a refusal by it.
bool is_unreachable(const GError* error) {
  // Error codes are only meaningful within their domain, so the domain is compared first. A D-Bus
  // code outside this list, such as access denied, means that something answered and counts as a
  // refusal.
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return error->domain == G_IO_ERROR &&
         (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
          error->code == G_IO_ERROR_NOT_CONNECTED || error->code == G_IO_ERROR_TIMED_OUT);
}

// Accepts null because connect passes on whatever error it got, even none.
std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// What could not be reached, in the user's words: a bus without a keyring service on it, a
// keyring that does not answer, no session bus at all, or one that cannot be connected to.
std::string unreachable_part(const GError* error) {
  if (error != nullptr && error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return "会话总线上没有密钥环服务（如 gnome-keyring、KWallet）";
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
        return "密钥环服务没有应答";
      // Codes such as NO_SERVER or DISCONNECTED concern the bus rather than the keyring, so they
      // leave the switch and are told apart by the environment variable below, as are errors from
      // other domains.
      default:
        break;
    }
  }
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return "没有 D-Bus 会话总线（DBUS_SESSION_BUS_ADDRESS 未设置）";
  return "无法连接 D-Bus 会话总线";
}

// The system's own text follows, for whoever looks further.
core::Failure unreachable(const GError* error) {
  return core::fail(unreachable_credential_prefix() + unreachable_part(error) + "（" + error_text(error) + "）");
}

// Turns a libsecret error into one of two texts: a timed-out call gets the unreachable prefix,
// while access denied gets the platform prefix.
core::Failure from_error(const GError* error) {
  if (error != nullptr && is_unreachable(error)) return unreachable(error);
  return core::fail(std::string(kPlatformCredentialPrefix) + error_text(error));
}

core::Result<ServicePtr> connect() {
  GError* raw = nullptr;
  // Asking for the session here makes a failure to set it up appear while connecting, before any
  // item is searched for.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  // Any failure here (no session bus, no Secret Service on it) means the store is unreachable.
  if (service == nullptr) return unreachable(error.get());
  return ServicePtr(service);
}

TablePtr attributes_of(const std::string& service, const std::string& user) {
  // The final null ends the variable argument list, and the attribute names must be those declared
  // in kSchema.
  return TablePtr(secret_attributes_build(&kSchema, "service", service.c_str(), "username",
                                          user.c_str(), nullptr));
}

// Names the matching items by label, sorted, so the text does not depend on the search order.
std::string ambiguous_text(GList* items) {
  std::vector<std::string> labels;
  for (GList* node = items; node != nullptr; node = node->next) {
    // The label is a newly allocated copy, freed once the vector has its own; a missing label is
    // listed as an empty one.
    gchar* label = secret_item_get_label(SECRET_ITEM(node->data));
    labels.emplace_back(label != nullptr ? label : "");
    g_free(label);
  }
  std::sort(labels.begin(), labels.end());
  std::string list;
  for (const auto& label : labels) {
    if (!list.empty()) list += ", ";
    list += '"' + label + '"';
  }
  // Items labelled b and a give: Entry is matched by 2 credentials: ["a", "b"]. The opening words
  // are what credential_error_kind recognises as Ambiguous.
  return "Entry is matched by " + std::to_string(labels.size()) + " credentials: [" + list + "]";
}

// The items stored under the entry's attributes, unlocked (and with their secrets when asked).
core::Result<ItemList> find_items(SecretService* service, const std::string& service_name,
                                  const std::string& user, bool load_secrets) {
  const TablePtr attributes = attributes_of(service_name, user);
  // Without SECRET_SEARCH_ALL the search would stop at one match, and duplicates could not be
  // reported as Ambiguous.
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* raw = nullptr;
  GList* items = secret_service_search_sync(service, &kSchema, attributes.get(),
                                            static_cast<SecretSearchFlags>(flags), nullptr, &raw);
  ErrorPtr error(raw);
  // The error decides, not the list: a null list without an error is simply an empty result.
  if (error) return from_error(error.get());
  return ItemList(items);
}

// The one matching item, or NoEntry / Ambiguous.
core::Result<SecretItem*> single_item(GList* items) {
  const guint count = g_list_length(items);
  if (count == 0) return core::fail(std::string(kNoCredentialText));
  if (count > 1) return core::fail(ambiguous_text(items));
  // The item is borrowed from the list, so callers keep the ItemList alive while they use it.
  return SECRET_ITEM(items->data);
}

}  // namespace

// Failure texts are built with this prefix and classified by it, so both sides must get the same
// string.
std::string unreachable_credential_prefix() { return "无法访问" + credential_store_name() + "："; }

core::Result<std::string> CredentialEntry::read() const {
  auto service = connect();
  if (!service) return service.failure();
  auto items = find_items(service->get(), service_, user_, true);
  if (!items) return items.failure();
  auto item = single_item(items->get());
  if (!item) return item.failure();
  ValuePtr value(secret_item_get_secret(*item));
  // The search can return an item without its secret, for instance when it is still locked. The
  // secret is then loaded explicitly, once, and a failure of that call is reported as its own
  // error.
  if (!value) {
    GError* raw = nullptr;
    secret_item_load_secret_sync(*item, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return from_error(error.get());
    // Loading puts the secret into the item rather than returning it, so it is fetched again.
    value.reset(secret_item_get_secret(*item));
    if (!value) {
      return core::fail(std::string(kPlatformCredentialPrefix) + "the item holds no secret");
    }
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Copies by length, since a secret may contain zero bytes, and before the SecretValue that owns
  // the bytes is released.
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!core::is_valid_utf8(text)) return core::fail(std::string(kBadEncodingCredentialText));
  return text;
}

core::Status CredentialEntry::write(std::string_view value) const {
  if (auto checked = check_credential_value(value); !checked) return checked;
  auto service = connect();
  if (!service) return service.failure();
  // Secrets are not loaded, as the old value is about to be replaced unseen.
  auto items = find_items(service->get(), service_, user_, false);
  if (!items) return items.failure();
  // The length is passed because a string_view need not end in a zero byte; libsecret keeps its
  // own copy.
  const ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()),
                                         "text/plain"));
  GError* raw = nullptr;
  // An empty list leads to creating an item. With two or more matches single_item fails, and
  // nothing is overwritten.
  if (items->get() != nullptr) {
    auto item = single_item(items->get());
    if (!item) return item.failure();
    // Replace the secret of the item that is already there, wherever it is kept.
    secret_item_set_secret_sync(*item, secret.get(), nullptr, &raw);
  } else {
    const TablePtr attributes = attributes_of(service_, user_);
    // The label is for display and plays no part in the search: user "alice" under service "mail"
    // is shown as "alice.mail".
    const std::string label = user_ + "." + service_;
    secret_service_store_sync(service->get(), &kSchema, attributes.get(),
                              SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr,
                              &raw);
  }
  // Whichever branch ran, its error is in raw and is handled here.
  ErrorPtr error(raw);
  if (error) return from_error(error.get());
  return core::ok_status();
}

core::Status CredentialEntry::remove() const {
  auto service = connect();
  if (!service) return service.failure();
  auto items = find_items(service->get(), service_, user_, false);
  if (!items) return items.failure();
  // Deletes only an unambiguous match: no item gives NoEntry, and several give Ambiguous with all
  // of them left in place.
  auto item = single_item(items->get());
  if (!item) return item.failure();
  GError* raw = nullptr;
  secret_item_delete_sync(*item, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return from_error(error.get());
  return core::ok_status();
}

}  // namespace platform
