#pragma once
#include <QString>
#include <optional>

namespace quellin {

// Names of the keys for outside services.
inline constexpr const char *ANTHROPIC_API_KEY_NAME = "anthropic-api-key";
inline constexpr const char *VELMORA_API_KEY_NAME = "velmora-api-key";

// Salted Argon2id hash (libsodium's string form, interactive limits) of the text's UTF-8
// bytes. Throws std::runtime_error when the hasher cannot get its memory.
QString hash_password(const QString &password);

// Compares exactly as typed: case-sensitive, untrimmed. An empty or malformed stored
// hash never matches (so "never configured" cannot be logged into).
bool verify_password(const QString &typed, const QString &stored_hash);

// The configured login: user names compare exactly, the password through its hash.
bool verify_login(const QString &user, const QString &password);

// The access code of the AI diagnosis: four decimal digits, entered text trimmed.
bool is_valid_access_code(const QString &code);
bool verify_access_code(const QString &entered);

// Velmora's API key: 64 characters of letters, digits, '-' and '_'.
bool is_valid_velmora_api_key(const QString &key);

// Keys for outside services, trimmed; nullopt when none is stored or the store cannot be
// read. The Anthropic key comes from $ANTHROPIC_API_KEY first when that is not blank.
// Kept in the platform keyring when one answers, otherwise in an owner-only file in the
// per-user config folder.
std::optional<QString> read_service_key(const QString &name);
// Where a stored key went.
enum class ServiceKeyStore { Keyring, OwnerOnlyFile };
// Stores the trimmed value. Throws FileError when neither store can take it.
ServiceKeyStore store_service_key(const QString &name, const QString &value);

// Path of the owner-only file used when no keyring answers.
QString service_key_file_path();

// What to tell the user once when key `name` went to the owner-only file instead of a
// keyring: that no keyring answered (or why its plugin did not load), and which file
// holds the key.
QString service_key_file_note(const QString &name);

// The keyring is reached through a plugin (lib/<multiarch>/quellin beside the programs' bin/) loaded
// on first use, so that programs link no D-Bus. Why it could not be loaded; empty once it
// is. Needs a QCoreApplication.
QString keyring_plugin_problem();

} // namespace quellin
