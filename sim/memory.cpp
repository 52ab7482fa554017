/*
 * Reads and changes the memory figures inside a machine document that the caller passes in. Byte
 * counts are read through Bytes, which turns a missing or unsuitable member into 0, so the callers
 * need no error path. The two changing functions edit the document in place and return the bytes
 * they released.
 */
#include "sim/memory.h"

#include <algorithm>

namespace kz::sim::memory {
namespace {

constexpr std::uint64_t kPage = 4096;

std::uint64_t Bytes(const JsonValue& object, const char* member) {
    if (!object.is_object()) return 0;
    auto it = object.find(member);
    // Only an unsigned number counts; a negative number, a fraction or a string reads as 0.
    return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

JsonValue* Memory(JsonValue& doc) {
    auto hardware = doc.find("hardware");
    if (hardware == doc.end() || !hardware->is_object()) return nullptr;
    auto memory = hardware->find("memory");
    return memory == hardware->end() || !memory->is_object() ? nullptr : &*memory;
}

}  // namespace

Figures Read(const JsonValue& doc) {
    if (!doc.is_object()) return {};
    auto hardware = doc.find("hardware");
    if (hardware == doc.end() || !hardware->is_object()) return {};
    auto memory = hardware->find("memory");
    if (memory == hardware->end()) return {};
    return Figures{Bytes(*memory, "total_bytes"), Bytes(*memory, "available_bytes")};
}

std::uint64_t TrimWorkingSet(JsonValue& doc, JsonValue& process) {
    const std::uint64_t workingSet = Bytes(process, "working_set");
    // Dividing before multiplying rounds the quarter down to whole pages: 100000 / 4 = 25000,
    // which holds 6 pages, so 24576 bytes are kept and 75424 freed. A set below 16384 bytes is
    // freed entirely.
    const std::uint64_t kept = workingSet / 4 / kPage * kPage;
    const std::uint64_t freed = workingSet - kept;
    JsonValue* memory = doc.is_object() ? Memory(doc) : nullptr;
    // Nothing is changed when there is no memory object, so the process keeps its figure too.
    if (freed == 0 || !memory) return 0;
    process["working_set"] = kept;
    const std::uint64_t total = Bytes(*memory, "total_bytes");
    (*memory)["available_bytes"] = std::min(total, Bytes(*memory, "available_bytes") + freed);
    // The writes through process and memory come before this line, which may insert "system" or
    // replace a value that is not an object.
    JsonValue& system = doc["system"];
    if (!system.is_object()) system = JsonValue::object();
    system["memory_freed_bytes"] = Bytes(system, "memory_freed_bytes") + freed;
    return freed;
}

std::uint64_t PurgeStandby(JsonValue& doc) {
    JsonValue* memory = doc.is_object() ? Memory(doc) : nullptr;
    if (!memory) return 0;
    const std::uint64_t standby = Bytes(*memory, "standby_bytes");
    // The check keeps the member from being added to a document that has none.
    if (memory->contains("standby_bytes")) (*memory)["standby_bytes"] = 0;
    return standby;
}

}  // namespace kz::sim::memory
