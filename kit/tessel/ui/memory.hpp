#pragma once
// Per-window memory: typed values under widget ids. A value is found by its
// id and its type together, so a read with another type finds nothing.
// Temporary values are never saved; persisted ones would be saved with the
// window's state (this program saves no window state, so they stay in
// memory too).
//
// Reads do not allocate: they find the entry and copy the value out.

#include <any>
#include <cstdint>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "kit/tessel/ui/id.hpp"

namespace tessel {

class Memory {
 public:
  template <class T>
  std::optional<T> get_temp(Id id) const {
    if (const T* v = find<T>(id)) return *v;
    return std::nullopt;
  }
  // The stored value itself, or nullptr; valid until the next insert or remove.
  template <class T>
  T* get_temp_mut(Id id) {
    return const_cast<T*>(find<T>(id));
  }
  template <class T>
  void insert_temp(Id id, T value) {
    put(id, std::type_index(typeid(T)), std::any(std::move(value)), false);
  }
  template <class T>
  T& get_temp_mut_or_insert(Id id, T fallback) {
    if (T* v = get_temp_mut<T>(id)) return *v;
    insert_temp<T>(id, std::move(fallback));
    return *get_temp_mut<T>(id);
  }
  template <class T>
  std::optional<T> get_persisted(Id id) const {
    return get_temp<T>(id);
  }
  template <class T>
  void insert_persisted(Id id, T value) {
    put(id, std::type_index(typeid(T)), std::any(std::move(value)), true);
  }
  // Removes the value of type T under id; true when there was one.
  template <class T>
  bool remove(Id id) {
    return entries_.erase(Key{id, std::type_index(typeid(T))}) > 0;
  }
  template <class T>
  std::optional<T> take(Id id) {
    auto it = entries_.find(Key{id, std::type_index(typeid(T))});
    if (it == entries_.end()) return std::nullopt;
    std::optional<T> v(std::move(*std::any_cast<T>(&it->second.value)));
    entries_.erase(it);
    return v;
  }
  template <class T>
  bool is_persisted(Id id) const {
    auto it = entries_.find(Key{id, std::type_index(typeid(T))});
    return it != entries_.end() && it->second.persisted;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Key {
    Id id;
    std::type_index type;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<Id>{}(k.id) ^ (k.type.hash_code() * 0x9e3779b97f4a7c15ull);
    }
  };
  struct Entry {
    std::any value;
    bool persisted = false;
  };

  template <class T>
  const T* find(Id id) const {
    auto it = entries_.find(Key{id, std::type_index(typeid(T))});
    if (it == entries_.end()) return nullptr;
    return std::any_cast<T>(&it->second.value);
  }
  void put(Id id, std::type_index type, std::any value, bool persisted) {
    auto [it, inserted] = entries_.try_emplace(Key{id, type});
    it->second.value = std::move(value);
    it->second.persisted = persisted;
  }

  std::unordered_map<Key, Entry, KeyHash> entries_;
};

}  // namespace tessel
