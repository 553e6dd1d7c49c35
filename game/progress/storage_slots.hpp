#pragma once
// The active save slot of the storage, as a stage and the achievements
// engine reach it.

#include "framework/persist/storage.hpp"
#include "framework/sim/services.hpp"

namespace zq {

/// The stages' and the engine's active slot over the storage's.
class StorageSaveSlots final : public SaveSlots {
public:
    explicit StorageSaveSlots(Storage& storage) : m_storage(storage) {}
    TablePtr load_slot() override { return m_storage.load_slot(); }
    void save_slot(const TablePtr& slot) override { m_storage.save_slot(slot); }
    /// Read from the file again, not from the cache.
    TablePtr reload_slot() override { return m_storage.load_slot(std::nullopt, true); }
    void save_slot_synced(const TablePtr& slot) override { m_storage.save_slot(slot, std::nullopt, true); }

private:
    Storage& m_storage;
};

}  // namespace zq
