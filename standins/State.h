#pragma once
// The data of a simulated server, one record file per kind in its folder
// (format in Records.h: fields separated by "|", "#" lines are comments).
// Every command reads the files afresh and writes back what it changed, so
// the state lasts across connections and tests can seed and read it. A
// missing file reads as the default seed (Seed.h).
//
//   users               name|uid|gid|gecos|home|shell|expire|vquser|access
//                       uid "na" (and "na" in gid, gecos, home and shell):
//                       a VQ account without a system account; vquser
//                       "yes" or "no": in the VQ user database; access
//                       "enabled" or "disabled", "na" outside the VQ user
//                       database. The VQ password and the
//                       level are those of the same name in "accounts".
//   nodes               name|connection|status
//                       name "host:port"; status "running" or "stopped"
//   sessions            id|display|user|remote ip|date|status|node|type|options|screensize
//                       date "YYYY-MM-DD hh:mm:ss"; node empty for the server itself
//   messages            session id|date|text   (messages sent to sessions)
//   rules               user|class|name|value
//                       user "__system__" for the system profile; class
//                       "node", "session", "service" or "feature"; a
//                       session rule "unix-script" holds the start-up script
//   configuration       key|style|default|value|description
//                       default "(none)": the key has no default (listed
//                       with an empty Default; getdefaultkeyvalue gives
//                       a table without rows)
//   node-configuration  key|value|description
#include <string>
#include <vector>

#include "standins/ServerFolder.h"

namespace standin {

struct User {
  static constexpr const char* kFile = "users";
  std::string name, uid, gid, gecos, home, shell, expire, vqUser, access;
  std::vector<std::string*> fields() { return {&name, &uid, &gid, &gecos, &home, &shell, &expire, &vqUser, &access}; }
  bool hasSystemAccount() const { return uid != "na"; }
};

struct Node {
  static constexpr const char* kFile = "nodes";
  std::string name, connection, status;
  std::vector<std::string*> fields() { return {&name, &connection, &status}; }
  // The part of the name before its ":".
  std::string host() const { return name.substr(0, name.find(':')); }
};

struct SessionRecord {
  static constexpr const char* kFile = "sessions";
  std::string id, display, user, remoteIp, date, status, node, type, options, screensize;
  std::vector<std::string*> fields() {
    return {&id, &display, &user, &remoteIp, &date, &status, &node, &type, &options, &screensize};
  }
};

struct Message {
  static constexpr const char* kFile = "messages";
  std::string sessionId, date, text;
  std::vector<std::string*> fields() { return {&sessionId, &date, &text}; }
};

struct Rule {
  static constexpr const char* kFile = "rules";
  std::string user, kind, name, value;
  std::vector<std::string*> fields() { return {&user, &kind, &name, &value}; }
};

struct ConfigKey {
  static constexpr const char* kFile = "configuration";
  std::string name, style, defaultValue, value, description;
  std::vector<std::string*> fields() { return {&name, &style, &defaultValue, &value, &description}; }
};

struct NodeConfigKey {
  static constexpr const char* kFile = "node-configuration";
  std::string name, value, description;
  std::vector<std::string*> fields() { return {&name, &value, &description}; }
};

// The text of a state file, or its default seed when it is missing.
std::string stateText(const ServerFolder& folder, const std::string& file);
// The records of a state file as a list of T; missing fields read as "".
template <class T>
std::vector<T> load(const ServerFolder& folder);
// Replaces a state file with items, under its column comment.
template <class T>
void save(const ServerFolder& folder, const std::vector<T>& items);

// The first item whose field equals key, or nullptr.
template <class T>
T* findBy(std::vector<T>& items, std::string T::*field, const std::string& key) {
  for (T& item : items)
    if (item.*field == key) return &item;
  return nullptr;
}

// The current value of a configuration key ("" when it is not listed).
std::string configValue(const ServerFolder& folder, const std::string& key);
// The local time as "YYYY-MM-DD hh:mm:ss".
std::string now();

}  // namespace standin
