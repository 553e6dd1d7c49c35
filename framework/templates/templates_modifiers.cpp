// Modifiers: entities that attach to one target for a while. Whoever applies
// one sets modifier.target_id (as a rule source_id and level too) and
// queues it; the modifier lifecycle system settles stacking at insertion.

#include "framework/templates/templates.hpp"

namespace zq {

namespace {

// A sprite named by the target's unit size (small, medium, large).
void sized_sprite(Entity& e, const char* prefix, std::vector<Name> size_names, double draw_order) {
    Sprite& s = sprite(e);
    s.prefix = Name(prefix);
    s.size_names = std::move(size_names);
    s.name = "small";
    s.draw_order = draw_order;
}

void register_damage_over_time(Catalogue& c) {
    c.t("mod_blood", "modifier")
        .comps({"dps"})
        .set([](Entity& e) {
            e.modifier->level = 1;
            e.modifier->duration = 3.0;
            e.modifier->vis_flags = F_BLOOD;
            Dps& d = *e.dps;
            d.damage_min = 10;
            d.damage_max = 10;
            d.damage_inc = 15;
            d.damage_every = 1;
            d.damage_type = DAMAGE_TRUE;
            d.fx = Name("fx_bleeding");
            d.fx_target_flip = true;
            d.fx_tracks_target = true;
        })
        .main_script({"mod_dps.insert", "mod_dps.update"});

    // Never kills: each hit leaves the target at least 1 hit point.
    c.t("mod_poison", "modifier")
        .comps({"dps", "render"})
        .set([](Entity& e) {
            e.modifier->duration = 5.0;
            e.modifier->vis_flags = F_POISON;
            e.modifier->type = Name(MOD_TYPE_POISON);
            Dps& d = *e.dps;
            d.damage_min = 3;
            d.damage_max = 3;
            d.damage_every = frames(3);
            d.damage_type = DAMAGE_POISON;
            d.kill = false;
            sized_sprite(e, "poison", {"small", "big", "big"}, 2);
        })
        .main_script({"mod_dps.insert", "mod_dps.update"});
    c.t("mod_pestilence", "mod_poison").set([](Entity& e) {
        e.modifier->duration = 1.0;
        e.dps->damage_min = 2;
        e.dps->damage_max = 2;
        e.dps->damage_every = frames(3);
        e.dps->kill = true;
    });

    c.t("mod_lava", "modifier")
        .comps({"dps", "render"})
        .set([](Entity& e) {
            e.modifier->duration = 2.0;
            Dps& d = *e.dps;
            d.damage_min = 1;
            d.damage_max = 1;
            d.damage_inc = 3;
            d.damage_every = 0.2;
            d.damage_type = DAMAGE_TRUE;
            sized_sprite(e, "fire", {"small", "medium", "large"}, 2);
            sprite(e).loop = true;
        })
        .main_script({"mod_dps.insert", "mod_dps.update"});
}

void register_movement_mods(Catalogue& c) {
    c.t("mod_slow", "modifier")
        .comps({"slow"})
        .set([](Entity& e) {
            e.modifier->duration = 0.5;
            e.modifier->type = Name(MOD_TYPE_SLOW);
            e.slow->factor = 0.5;
        })
        .main_script({"mod_slow.insert", "mod_slow.remove", "mod_track_target.update"});
    struct Slow {
        const char* name;
        double duration, factor;
    };
    const Slow slows[] = {{"mod_slow_oil", 1, 0.25}, {"mod_slow_virura", frames(10), 0.4}};
    for (const Slow& s : slows) {
        c.t(s.name, "mod_slow").set([&](Entity& e) {
            e.modifier->duration = s.duration;
            e.slow->factor = s.factor;
        });
    }

    c.t("mod_stun", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.modifier->duration = 2.0;
            e.modifier->type = Name(MOD_TYPE_STUN);
            // The insert joins the size to the prefix ("stun_small"), whose
            // sheet plays "loop" for the stun's length.
            sized_sprite(e, "stun", {"small", "big", "big"}, 20);
            sprite(e).name = "loop";
        })
        .main_script({"mod_stun.insert", "mod_stun.update", "mod_stun.remove"});
    // The engineers' shock-and-awe stun, created by name by the bomb behaviours.
    c.t("mod_shock_and_awe", "mod_stun");

    // Refused whenever one is already on the target; a derivative sets
    // fx_start, fx_end and one of the destination fields.
    c.t("mod_teleport", "modifier")
        .set([](Entity& e) {
            e.modifier->replaces_lower = false;
            e.modifier->resets_same = false;
            e.modifier->type = Name(MOD_TYPE_TELEPORT);
            e.extra.set("max_times_applied", 1);
            e.extra.set("nodeslimit", 10);
            e.extra.set("dest_valid_node", false);
            e.extra.set("dest_node_valid_dir", 1);
            e.extra.set("hold_time", 0.3);
        })
        .main_script({"mod_teleport.queue", "mod_teleport.dequeue", "mod_teleport.insert", "mod_teleport.update",
                      "mod_teleport.remove"});
}

void register_other_mods(Catalogue& c) {
    // A visual that follows its target; a derivative sets modifier.duration.
    c.t("mod_track_target_fx", "modifier")
        .comps({"render"})
        .main_script({"mod_track_target.insert", "mod_track_target.update"});

    // One damage record at insertion; the modifier itself is refused.
    c.t("mod_damage", "modifier")
        .set([](Entity& e) {
            e.extra.set("damage_min", 0);
            e.extra.set("damage_max", 0);
            e.extra.set("damage_type", DAMAGE_PHYSICAL);
        })
        .main_script({"mod_damage.insert"});

    c.t("mod_freeze", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 5.0;
            e.modifier->type = Name(MOD_TYPE_FREEZE);
            e.extra.set("freeze_decal_name", "decal_freeze_enemy");
        })
        .main_script({"mod_freeze.insert", "mod_freeze.update", "mod_freeze.remove"});
    // The frozen image: the target's sprites drawn with a tint.
    c.t("decal_freeze_enemy", "decal").set([](Entity& e) {
        e.extra.set("shader", "p_tint");
        e.extra.set("shader_args",
                    Table::make_record({{"tint_color", list({159.0 / 255, 234.0 / 255, 255.0 / 255, 1})}}));
    });

    // A derivative names the replacement in polymorph.custom_entity_names.
    c.t("mod_polymorph", "modifier")
        .comps({"polymorph"})
        .set([](Entity& e) { e.modifier->type = Name(MOD_TYPE_POLYMORPH); })
        .main_script({"mod_polymorph.insert"});
}

}  // namespace

void register_modifier_templates(Catalogue& c) {
    c.t("modifier").comps({"pos", "modifier", "sound_events", "main_script"});
    register_damage_over_time(c);
    register_movement_mods(c);
    register_other_mods(c);
}

}  // namespace zq
