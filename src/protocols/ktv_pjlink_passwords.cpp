/*
 * Holds the projector passwords in a map that is filled from the XML file on first use, so making
 * a store touches no disk. Lookups and changes run under one mutex, which load_once expects its
 * caller to hold. set_password lets go of the mutex before it calls save, because save locks the
 * same non-recursive mutex itself. save builds the document under the lock and writes it after the
 * release, so a slow disk does not hold up lookups.
 */
#include "protocols/ktv_pjlink_passwords.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_reader.h"

#include <tinyxml.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr const char* kRoot = "KTV_PJLink_Passwords";
// A few hundred projectors at the most; each entry is short.
constexpr ktv::xml_limits kStoreLimits{1u << 20, 4, 20000, 4096};

}  // namespace

ktv_pjlink_password_store::ktv_pjlink_password_store(std::string path) : path_(std::move(path)) {}

void ktv_pjlink_password_store::load_once() {
  if (loaded_) return;
  // Set before the read, so a missing or damaged file is tried once per store and not again at
  // each lookup.
  loaded_ = true;
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.limits = kStoreLimits;
  options.root = kRoot;
  const ktv::xml_read_result read = ktv::read_xml_file(path_, document, options);
  // No file yet is a normal state: the map stays empty and nothing is logged.
  if (read.status == ktv::xml_read_status::missing) return;
  if (read.ok()) {
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement("Projector"); e;
         e = e->NextSiblingElement("Projector")) {
      const char* host = e->Attribute("host");
      const char* password = e->Attribute("password");
      int port = 0;
      // One unusable entry is skipped by itself; the others still load.
      if (!host || !*host || !password || !*password || e->QueryIntAttribute("port", &port) != TIXML_SUCCESS ||
          port <= 0 || port > 65535) {
        continue;
      }
      passwords_[{host, port}] = password;
    }
    return;
  }
  // Kept aside for the operator to look at; the store starts empty.
  const std::string aside = path_ + ".damaged";
  std::error_code ec;
  // This overload reports through ec instead of throwing; ec then picks the wording of the notice.
  std::filesystem::rename(path_, aside, ec);
  KTV_ERROR("PJ010: The projector password store " + path_ + " cannot be read (" + read.reason + "); " +
            (ec ? std::string("it stays where it is") : "it was moved to " + aside) +
            " and the projector passwords must be entered again");
}

std::string ktv_pjlink_password_store::password_for(const std::string& host, int port) {
  std::lock_guard lock(mutex_);
  load_once();
  // The host is matched as exact text, so a projector's name and its numeric address are separate
  // entries.
  const auto it = passwords_.find({host, port});
  return it == passwords_.end() ? std::string() : it->second;
}

bool ktv_pjlink_password_store::has_password(const std::string& host, int port) {
  std::lock_guard lock(mutex_);
  load_once();
  return passwords_.count({host, port}) > 0;
}

bool ktv_pjlink_password_store::set_password(const std::string& host, int port, const std::string& password,
                                             bool save_now) {
  {
    std::lock_guard lock(mutex_);
    load_once();
    // load_once skips empty passwords too, so the map never holds one and an empty result from
    // password_for means that none is stored.
    if (password.empty()) {
      passwords_.erase({host, port});
    } else {
      passwords_[{host, port}] = password;
    }
  }
  return save_now ? save() : true;
}

bool ktv_pjlink_password_store::save() {
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* root = new TiXmlElement(kRoot);
  // The document takes ownership of linked nodes, so nothing here is deleted by hand.
  document.LinkEndChild(root);
  {
    std::lock_guard lock(mutex_);
    // Without this, a save on a store not yet read would replace the file's entries with an empty
    // list.
    load_once();
    for (const auto& [key, password] : passwords_) {
      auto* e = new TiXmlElement("Projector");
      e->SetAttribute("host", key.first);
      e->SetAttribute("port", key.second);
      e->SetAttribute("password", password);
      root->LinkEndChild(e);
    }
  }
  std::string error;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (ktv::write_xml_file(path_, document, &error, ktv::t_file_access::owner_only)) return true;
  KTV_ERROR("PJ011: The projector password store " + path_ + " cannot be written: " + error);
  return false;
}

ktv_pjlink_password_store& pjlink_passwords() {
  static ktv_pjlink_password_store store(ktv_configuration::config_directory() + "pjlink_passwords.xml");
  return store;
}
