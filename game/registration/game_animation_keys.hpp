#pragma once
// Every animation key of the game's data: the tables of every texture group,
// the tables for every stage, the global table and the skeletons' own
// entries. Scene tests give it to the checked animation stand-in, so a key a
// template or routine plays that the real tables lack has no frame there
// either. Tests only.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game_test {

/// The keys, read once per test process.
inline std::shared_ptr<const CheckedAnimationDb::Keys> game_animation_keys() {
    static const std::shared_ptr<const CheckedAnimationDb::Keys> keys = [] {
        const std::filesystem::path data = game::game_data_dir();
        const std::filesystem::path tables = data / "animations";
        LogHub hub;
        AnimationTableDb db(hub, AnimationFolders{tables, data / "game_animations.tbl"});
        std::vector<std::string> groups;
        for (const auto& entry : std::filesystem::directory_iterator(tables)) {
            if (entry.is_directory() && entry.path().filename() != "all") groups.push_back(entry.path().filename());
        }
        for (const auto& entry : std::filesystem::directory_iterator(tables / "all")) {
            if (entry.is_directory()) groups.push_back(entry.path().filename());
        }
        std::vector<std::string> errors;
        for (const auto& [group, folder] : read_group_folders(tables, errors)) groups.push_back(group);
        db.load(groups);
        // The skeletons enter their own animations into the same map.
        const std::filesystem::path skeletons_dir = data / "exoskeletons";
        SkeletalRuntime skeletons(hub, skeletons_dir, &db.db);
        std::vector<std::string> names;
        std::vector<std::string> folders;
        for (const auto& entry : std::filesystem::directory_iterator(skeletons_dir)) {
            if (entry.is_directory()) {
                folders.push_back(entry.path().filename());
            } else {
                names.push_back(entry.path().stem());
            }
        }
        skeletons.load(names, SkeletalRuntime::k_required_group);
        for (const std::string& f : folders) {
            std::vector<std::string> in_folder;
            for (const auto& entry : std::filesystem::directory_iterator(skeletons_dir / f)) {
                // A group's folder may hold a skeleton the top level has too.
                const std::string name = entry.path().stem();
                if (std::find(names.begin(), names.end(), name) == names.end()) in_folder.push_back(name);
            }
            skeletons.load(in_folder, f, f);
        }
        auto out = std::make_shared<CheckedAnimationDb::Keys>();
        for (const auto& [key, entry] : db.db) out->insert(key);
        return out;
    }();
    return keys;
}

}  // namespace zq::game_test
