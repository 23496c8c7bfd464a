#include "sm_database.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sm {
namespace {

thread_local uint32_t last_error = SM_OK;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char16_t Folded(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

}  // namespace

bool NoCaseLess::operator()(std::u16string_view a, std::u16string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Folded(x) < Folded(y); });
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return Folded(x) == Folded(y);
         });
}

uintptr_t Database::Open(Handle handle) {
  const uintptr_t id = next_handle++;
  if (handle.kind == HandleKind::kService) ++services.at(handle.target).open_handles;
  handles.emplace(id, std::move(handle));
  return id;
}

Handle* Database::Find(uintptr_t id, HandleKind kind) {
  auto it = handles.find(id);
  if (it == handles.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

bool Database::Close(uintptr_t id) {
  auto it = handles.find(id);
  if (it == handles.end() || it->second.kind == HandleKind::kKey) return false;
  if (it->second.kind == HandleKind::kService) {
    const std::u16string name = it->second.target;
    --services.at(name).open_handles;
    RemoveIfGone(name);
  }
  handles.erase(it);
  return true;
}

void Database::RemoveIfGone(const std::u16string& name) {
  auto it = services.find(name);
  if (it == services.end()) return;
  const Service& service = it->second;
  if (service.marked_for_deletion && service.open_handles == 0 &&
      service.state == SM_STATE_STOPPED) {
    RemoveService(name);
  }
}

uint32_t Database::TakeFault(SmFaultCall call) {
  Fault& fault = faults[call];
  if (fault.times == 0) return SM_OK;
  if (fault.times != SM_FAULT_ALWAYS) --fault.times;
  return fault.error;
}

void Database::RemoveService(const std::u16string& name) {
  services.erase(name);
  const std::u16string root = ServiceKeyPath(name);
  for (auto it = keys.begin(); it != keys.end();) {
    const std::u16string& path = it->first;
    const bool below = path.size() > root.size() &&
                       SameName(std::u16string_view(path).substr(0, root.size()), root) &&
                       path[root.size()] == u'\\';
    it = (SameName(path, root) || below) ? keys.erase(it) : std::next(it);
  }
}

void Database::Log(std::string line) { calls.push_back(std::move(line)); }

void Database::Clear() {
  services.clear();
  handles.clear();
  keys.clear();
  faults = {};
  value_faults.clear();
  calls.clear();
}

Database& Db() {
  static Database* const db = new Database;
  return *db;
}

void SetLastError(uint32_t error) { last_error = error; }

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
  return buffer;
}

std::u16string Text(const char16_t* text) { return text == nullptr ? std::u16string() : text; }

std::u16string ServiceKeyPath(const std::u16string& name) {
  return u"SYSTEM\\CurrentControlSet\\Services\\" + name;
}

}  // namespace sm

extern "C" SM_EXPORT uint32_t SmGetLastError(void) { return sm::last_error; }
