/*
 * Turns the text of a skeletal file into a skeleton, its animations and flat lists of frame
 * entries. read_skeletal_text picks a reader by form; the table forms are parsed into a record
 * first, while the text form is walked line by line. Each reader feeds one DefinitionBuilder,
 * which owns the skeleton that the frames share, and ends with finish. Entries go in through
 * push_entry, which also fills the frame's attach map. A fault that refuses the file returns early
 * through refuse and drops what was built, while lesser oddities become warnings beside the
 * definition. Parts, attach points and entry positions are numbered from 1.
 */
#include "framework/engine/skeletal_files.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {

namespace {

// Keys of a transform record, in entry order after type, index and alpha.
constexpr std::array<std::string_view, 7> k_xform_keys{"x", "y", "sx", "sy", "r", "kx", "ky"};

// Collects a definition while it is read: the skeleton stays writable until
// `finish` hands it out, and every frame already points at it.
class DefinitionBuilder {
public:
    // The name is set before anything is added because add_frame reads it back to name each frame.
    explicit DefinitionBuilder(std::string_view name) : m_skeleton(std::make_shared<Skeleton>()) {
        m_skeleton->name = std::string(name);
    }

    Skeleton& skeleton() { return *m_skeleton; }
    SkeletalDefinition& definition() { return m_definition; }

    // The size is taken after the push, so the first part gets number 1 and part n sits at parts[n
    // - 1]. Entry indices use the same numbering.
    int add_part(std::string image, Vec2 offset) {
        m_skeleton->parts.push_back(SkeletonPart{std::move(image), offset});
        return static_cast<int>(m_skeleton->parts.size());
    }
    // The name is copied into the ordered list first and only then moved into the lookup. emplace
    // keeps an existing key, so a name added twice takes slots 1 and 2 in the list while the
    // lookup still gives 1.
    int add_attach_point(std::string point) {
        m_skeleton->attach_points.push_back(point);
        const int index = static_cast<int>(m_skeleton->attach_points.size());
        m_skeleton->attach_idx.emplace(std::move(point), index);
        return index;
    }
    // The reference points into the animations vector, so the next add_animation may leave it
    // dangling. Callers fetch a new one for each animation.
    SkeletalAnimation& add_animation(std::string animation) {
        m_definition.animations.push_back(SkeletalAnimation{std::move(animation), {}});
        return m_definition.animations.back();
    }
    // A new frame at the end of `animation`, named and tied to the skeleton.
    SkeletalFrame& add_frame(SkeletalAnimation& animation) {
        auto frame = std::make_shared<SkeletalFrame>();
        frame->exo = m_skeleton;
        // The number is the current frame count plus 1, so the name has to be made before the push
        // below.
        frame->name = skeletal_frame_name(m_skeleton->name, animation.name, static_cast<int>(animation.frames.size()) + 1);
        // Taken before the pointer is moved from, and writable although the animation stores
        // pointers to const. The frame lives on the heap, so the reference stays valid when the
        // frames vector grows and callers can go on filling it.
        SkeletalFrame& ref = *frame;
        animation.frames.push_back(std::move(frame));
        return ref;
    }

    // Ends the builder's use: the definition is moved out, so nothing may be added or read through
    // the builder afterwards.
    SkeletalRead finish(std::vector<std::string> warnings) {
        m_definition.skeleton = m_skeleton;
        SkeletalRead read;
        read.definition = std::move(m_definition);
        read.warnings = std::move(warnings);
        return read;
    }

private:
    std::shared_ptr<Skeleton> m_skeleton;
    SkeletalDefinition m_definition;
};

// A number as an entry's kind or index: whole and within int, else none,
// so a hostile value cannot overflow the conversion.
std::optional<int> whole_number(double d) {
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // rejected too. It has to come before the cast. So 3.0 gives 3, while 2.5 and 1e300 give none.
    if (!(d >= -1e9 && d <= 1e9) || d != std::floor(d)) return std::nullopt;
    return static_cast<int>(d);
}

// Leaves definition empty, which is what makes ok() false. Warnings gathered so far are not passed
// on.
SkeletalRead refuse(std::string error) {
    SkeletalRead read;
    read.error = std::move(error);
    return read;
}

// Appends an entry, noting an attach point's position in the frame.
void push_entry(SkeletalFrame& frame, const SkeletalEntry& entry) {
    frame.entries.push_back(entry);
    // The position is the size after the push: entries of type 1, 8, 1 put the attach point at 2.
    // A second entry for the same point in one frame overwrites the first. The entry's index must
    // be final before the call, as it is the map key.
    if (entry.type == 8) frame.a[entry.index] = static_cast<int>(frame.entries.size());
}

// Gives none both for an absent key and for a value that is not a number, so a string under fps
// reads as no fps at all.
std::optional<double> number_at(const Table& t, std::string_view key) {
    const Value& v = t.get(key);
    if (const double* d = v.if_number()) return *d;
    return std::nullopt;
}

// Null stands for absent and for wrong type alike, which is why callers report either as missing.
// The pointer is borrowed, so the parsed record must stay alive while it is used.
const Table* table_at(const Table& t, std::string_view key) {
    const Value& v = t.get(key);
    return v.is_table() ? v.as_table().get() : nullptr;
}

// One ten-value entry {type, index, alpha, x, y, sx, sy, r, kx, ky}; an
// absent alpha is 1, any other absent value refuses the entry.
std::optional<SkeletalEntry> entry_of(const Value& v, std::string& why) {
    if (!v.is_table()) {
        why = "an entry is not a list";
        return std::nullopt;
    }
    const Table& t = *v.as_table();
    // Slot i holds the value at key i + 1, since the record's lists count from 1. The loop stops
    // at the first bad slot and reports it by that key: a string in slot 3 is entry value 4.
    std::array<double, 10> n{};
    for (std::size_t i = 0; i < n.size(); ++i) {
        const Value& x = t.get(Key(i + 1));
        if (const double* d = x.if_number()) {
            n[i] = *d;
        } else if (i == 2 && x.is_nil()) {
            n[i] = 1;
        } else {
            why = format("entry value %d is not a number", static_cast<int>(i + 1));
            return std::nullopt;
        }
    }
    // Kind and index are read as doubles like the rest and narrowed only here. Whether the kind is
    // known, or the index names an existing part, is not checked.
    const auto type = whole_number(n[0]);
    const auto index = whole_number(n[1]);
    if (!type || !index) {
        why = "an entry's kind and index are whole numbers";
        return std::nullopt;
    }
    SkeletalEntry e;
    e.type = *type;
    e.index = *index;
    e.alpha = n[2];
    e.x = n[3];
    e.y = n[4];
    e.sx = n[5];
    e.sy = n[6];
    e.r = n[7];
    e.kx = n[8];
    e.ky = n[9];
    return e;
}

// Reads a record that already has the final layout, so values are checked and copied rather than
// converted. The first fault refuses the whole file; one inside a frame is reported with its path,
// such as animations[1].frames[1]. parts and attach_points may be absent, animations may not.
SkeletalRead read_exo3(std::string_view name, std::string_view text) {
    const ReadResult parsed = read_notation(text, NotationMode::data);
    if (!parsed.ok()) {
        return refuse(format("%d:%d: %s", parsed.error->line, parsed.error->column, parsed.error->message));
    }
    const Table& record = *parsed.value.as_table();
    DefinitionBuilder b(name);
    std::vector<std::string> warnings;

    if (const Table* parts = table_at(record, "parts")) {
        for (const Value& p : parts->array()) {
            const Table* part = p.is_table() ? p.as_table().get() : nullptr;
            if (!part || !part->get(Key(1)).is_string()) return refuse("parts: a part has no image name");
            b.add_part(part->get(Key(1)).as_string(),
                       Vec2{part->get(Key(2)).number_or(0), part->get(Key(3)).number_or(0)});
        }
    }
    if (const Table* points = table_at(record, "attach_points")) {
        for (const Value& p : points->array()) {
            const Table* point = p.is_table() ? p.as_table().get() : nullptr;
            if (!point || !point->get(Key(1)).is_string()) return refuse("attach_points: a point has no name");
            b.add_attach_point(point->get(Key(1)).as_string());
        }
    }
    const Table* animations = table_at(record, "animations");
    if (!animations) return refuse("animations: missing");
    for (std::size_t ai = 0; ai < animations->length(); ++ai) {
        const Value& av = animations->at(ai + 1);
        const Table* animation = av.is_table() ? av.as_table().get() : nullptr;
        const Table* frames = animation ? table_at(*animation, "frames") : nullptr;
        if (!animation || !animation->get("name").is_string() || !frames) {
            return refuse(format("animations[%d]: needs a name and frames", static_cast<int>(ai + 1)));
        }
        SkeletalAnimation& anim = b.add_animation(animation->get("name").as_string());
        for (std::size_t fi = 0; fi < frames->length(); ++fi) {
            const Value& fv = frames->at(fi + 1);
            if (!fv.is_table()) return refuse(format("animations[%d].frames[%d]: not a list", static_cast<int>(ai + 1),
                                                      static_cast<int>(fi + 1)));
            SkeletalFrame& frame = b.add_frame(anim);
            for (const Value& ev : fv.as_table()->array()) {
                std::string why;
                auto entry = entry_of(ev, why);
                if (!entry) {
                    return refuse(format("animations[%d].frames[%d]: %s", static_cast<int>(ai + 1),
                                         static_cast<int>(fi + 1), why));
                }
                push_entry(frame, *entry);
            }
            // The stored map wins over the one built from the entries.
            if (const Table* a = table_at(*fv.as_table(), "a")) {
                // Clearing first means that an empty stored map leaves no attach points, even if
                // entries of type 8 were pushed above. Pairs whose key or value is not a whole
                // number are skipped without a warning, and positions are not compared with the
                // entry count.
                frame.a.clear();
                a->for_each([&](const Key& k, const Value& v) {
                    const auto point = k.is_number() ? whole_number(k.number()) : std::nullopt;
                    const auto at = v.is_number() ? whole_number(v.as_number()) : std::nullopt;
                    if (point && at) frame.a[*point] = *at;
                });
            }
        }
    }
    b.definition().fps = number_at(record, "fps");
    b.definition().part_scale_compensation = number_at(record, "partScaleCompensation");
    return b.finish(std::move(warnings));
}

// Splits at each single space, so two spaces in a row give an empty field between them. At least
// one field comes back even for an empty line, which lets the caller take f[0] unchecked. The
// fields are views and need the text to stay alive.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == line.npos ? line.npos : space - start));
        if (space == line.npos) break;
        start = space + 1;
    }
    return fields;
}

// A missing, empty or unreadable numeric field reads as 0.
double field_number(const std::vector<std::string_view>& fields, std::size_t i) {
    if (i >= fields.size() || fields[i].empty()) return 0;
    const std::string_view f = fields[i];
    double d = 0;
    const char* first = f.data();
    // from_chars takes a minus sign but no plus, so the plus is stepped over. Text after the
    // number is ignored: +5 gives 5 and 12abc gives 12. A lone plus, or a value beyond double such
    // as 1e999, sets ec and reads as 0.
    if (f.front() == '+') ++first;
    const auto [end, ec] = std::from_chars(first, f.data() + f.size(), d);
    (void)end;
    return ec == std::errc() ? d : 0;
}

// Entry values after the first field: index, alpha, x, y, sx, sy, r, kx, ky.
SkeletalEntry entry_from_fields(int type, const std::vector<std::string_view>& fields) {
    // A missing alpha reads 0 here, where the table forms give 1. An index that is not whole or is
    // too large becomes 0; for a part entry that names no part, so the check at the end of
    // read_exo_text catches it.
    SkeletalEntry e;
    e.type = type;
    e.index = whole_number(field_number(fields, 1)).value_or(0);
    e.alpha = field_number(fields, 2);
    e.x = field_number(fields, 3);
    e.y = field_number(fields, 4);
    e.sx = field_number(fields, 5);
    e.sy = field_number(fields, 6);
    e.r = field_number(fields, 7);
    e.kx = field_number(fields, 8);
    e.ky = field_number(fields, 9);
    return e;
}

// Walks the lines once, carrying the current animation, the current frame, the instance number and
// the values that deltas build on. A line acts on whatever animation or frame came last, so the
// order in the file matters. Misplaced lines bring a warning and are skipped; this reader never
// refuses a file.
SkeletalRead read_exo_text(std::string_view name, std::string_view text) {
    DefinitionBuilder b(name);
    std::vector<std::string> warnings;
    bool deltas = false;
    SkeletalAnimation* animation = nullptr;
    SkeletalFrame* frame = nullptr;
    int instance = 0;
    // Delta lines add to the values of the "P" line of the same instance
    // number in the animation; only "P" lines set those values, so a run of
    // delta frames does not drift by summing its own rounding.
    std::vector<SkeletalEntry> keyframe;
    int line_no = 0;

    std::size_t start = 0;
    // The bound includes text.size() so that a last line without a newline is read. When no
    // newline is left, start is set one past the size, which ends the loop.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == text.npos ? text.npos : nl - start);
        start = nl == text.npos ? text.size() + 1 : nl + 1;
        ++line_no;
        // Removed before the emptiness test, so a blank line ends the records in a file with CRLF
        // endings as well.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the records end at the first empty line

        const std::vector<std::string_view> f = split_fields(line);
        const std::string_view word = f[0];
        const auto odd = [&](std::string_view why) { warnings.push_back(format("line %d: %s", line_no, why)); };
        if (word == "has_deltas") {
            // The flag governs the p lines that follow it. Exactly the text 1 turns it on; any
            // other value, or none, turns it off.
            deltas = f.size() > 1 && f[1] == "1";
        } else if (word == "pa") {
            b.add_part(f.size() > 1 ? std::string(f[1]) : std::string(), Vec2{field_number(f, 2), field_number(f, 3)});
        } else if (word == "ta") {
            b.add_attach_point(f.size() > 1 ? std::string(f[1]) : std::string());
        } else if (word == "a") {
            // Replacing the pointer also retires the old one, which the vector's growth may have
            // invalidated. Dropping the frame makes a P line before the next f line a warning
            // instead of an entry in the previous animation, and clearing keyframe keeps deltas
            // from reaching across animations.
            animation = &b.add_animation(f.size() > 1 ? std::string(f[1]) : std::string());
            frame = nullptr;
            keyframe.clear();
        } else if (word == "f") {
            if (!animation) {
                odd("a frame before any animation is left out");
                continue;
            }
            frame = &b.add_frame(*animation);
            // Instances are counted afresh in each frame while keyframe is kept, so the first p
            // line here builds on the first slot set by an earlier frame.
            instance = 0;
        } else if (word == "P" || word == "p") {
            if (!frame) {
                odd("a part entry outside a frame is left out");
                continue;
            }
            SkeletalEntry e = entry_from_fields(1, f);
            // P and p lines both take a number and T lines do not, so attach entries listed
            // between parts do not shift the pairing.
            const auto slot = static_cast<std::size_t>(instance++);
            if (word == "p" && deltas) {
                // A slot that no P line has set adds nothing. The index is not summed but comes
                // from the p line itself. With a base x of 10, a p line with x 2 is stored as 12;
                // the base stays 10, so a later one with x 3 gives 13, not 15.
                const SkeletalEntry base = slot < keyframe.size() ? keyframe[slot] : SkeletalEntry{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                e.type = 2;
                e.alpha += base.alpha;
                e.x += base.x;
                e.y += base.y;
                e.sx += base.sx;
                e.sy += base.sy;
                e.r += base.r;
                e.kx += base.kx;
                e.ky += base.ky;
            } else if (word == "P") {
                // Slots can be skipped when earlier lines of the frame were p lines. A P line at
                // slot 2 on an empty list makes three slots, the first two holding zero values.
                if (keyframe.size() <= slot) keyframe.resize(slot + 1, SkeletalEntry{1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                keyframe[slot] = e;
            }
            push_entry(*frame, e);
        } else if (word == "T") {
            if (!frame) {
                odd("an attach entry outside a frame is left out");
                continue;
            }
            push_entry(*frame, entry_from_fields(8, f));
        } else if (word == "t") {
            odd("deltas for attach points not implemented yet");
        } else if (f.size() > 1) {
            // An unrecognised word is kept with its first value, the last line winning; a word
            // with no value is dropped without a warning. These two land in fields as well as in
            // their own members.
            if (word == "fps") {
                b.definition().fps = field_number(f, 1);
            } else if (word == "partScaleCompensation") {
                b.definition().part_scale_compensation = field_number(f, 1);
            }
            b.definition().fields[std::string(word)] = std::string(f[1]);
        }
    }

    // A part entry naming no part cannot be drawn; it is kept (it still
    // counts as an instance) and reported once per file.
    const auto parts = static_cast<int>(b.skeleton().parts.size());
    // Runs after all lines are read, because pa lines may follow the frames that use them. Attach
    // entries are passed over. With one part, index 4 is reported under its frame's name, as in
    // "s_x_0001: part 4 does not exist".
    const auto first_bad = [&]() -> std::optional<std::string> {
        for (const SkeletalAnimation& a : b.definition().animations) {
            for (const auto& fr : a.frames) {
                for (const SkeletalEntry& e : fr->entries) {
                    if (e.type != 8 && (e.index < 1 || e.index > parts)) {
                        return format("%s: part %d does not exist", fr->name, e.index);
                    }
                }
            }
        }
        return std::nullopt;
    };
    if (auto bad = first_bad()) warnings.push_back(std::move(*bad));
    return b.finish(std::move(warnings));
}

// Fills everything but index, which the caller sets once it has looked up the name. All seven
// xform keys are required, zeros included; only alpha has a default. why is the tail of a path
// that the caller appends to its own, as in parts[1].xform.ky: missing.
std::optional<SkeletalEntry> placement_of(const Table& p, int type, std::string& why) {
    const Table* xform = table_at(p, "xform");
    if (!xform) {
        why = "xform: missing";
        return std::nullopt;
    }
    std::array<double, 7> n{};
    for (std::size_t i = 0; i < k_xform_keys.size(); ++i) {
        const auto v = number_at(*xform, k_xform_keys[i]);
        if (!v) {
            why = format("xform.%s: missing", k_xform_keys[i]);
            return std::nullopt;
        }
        n[i] = *v;
    }
    SkeletalEntry e;
    e.type = type;
    e.alpha = number_at(p, "alpha").value_or(1);
    // These positions follow the order of k_xform_keys; a key moved there would silently land in
    // another member here.
    e.x = n[0];
    e.y = n[1];
    e.sx = n[2];
    e.sy = n[3];
    e.r = n[4];
    e.kx = n[5];
    e.ky = n[6];
    return e;
}

}  // namespace

// Attach entries count along with parts, and the result is 0 when there are no frames.
std::size_t SkeletalDefinition::max_entries() const {
    std::size_t most = 0;
    for (const SkeletalAnimation& a : animations) {
        for (const auto& f : a.frames) most = std::max(most, f->entries.size());
    }
    return most;
}

// With no default case a compiler can point out a form added without one; the return after the
// switch serves values outside the enumerators.
std::string_view skeletal_extension(SkeletalForm form) {
    switch (form) {
        case SkeletalForm::exo3: return "exo3";
        case SkeletalForm::exo: return "exo";
        case SkeletalForm::definition: return "tbl";
    }
    return "tbl";
}

// Four digits is a minimum width: 1 gives 0001, and 12345 stays whole. The 6 reserved covers two
// underscores and four digits, so a longer number may cost one more allocation.
std::string skeletal_frame_name(std::string_view skeleton, std::string_view animation, int frame) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", frame);
    std::string out;
    out.reserve(skeleton.size() + animation.size() + 6);
    out.append(skeleton).append("_").append(animation).append("_").append(number);
    return out;
}

SkeletalRead read_skeletal_text(SkeletalForm form, std::string_view name, std::string_view text) {
    switch (form) {
        case SkeletalForm::exo3: return read_exo3(name, text);
        case SkeletalForm::exo: return read_exo_text(name, text);
        case SkeletalForm::definition: {
            const ReadResult parsed = read_notation(text, NotationMode::data);
            if (!parsed.ok()) {
                return refuse(format("%d:%d: %s", parsed.error->line, parsed.error->column, parsed.error->message));
            }
            // parsed has to live through this call, as the conversion works with plain pointers
            // into it.
            return convert_skeletal_definition(name, parsed.value);
        }
    }
    return refuse("unknown form");
}

// Turns names into the numbers that flat entries use. Parts are read first so that part_index is
// complete before any placement is resolved; attach points have no list of their own and are
// numbered as frames mention them.
SkeletalRead convert_skeletal_definition(std::string_view name, const Value& record_value) {
    if (!record_value.is_table()) return refuse("the definition is not a table");
    const Table& record = *record_value.as_table();
    DefinitionBuilder b(name);
    std::vector<std::string> warnings;

    const Table* parts = table_at(record, "parts");
    if (!parts) return refuse("parts: missing");
    std::map<std::string, int, std::less<>> part_index;
    std::string bad;
    // A return in here ends one callback and not the function, so the fault is kept in bad and
    // acted on after the walk. The first one found is the one reported.
    parts->for_each([&](const Key& k, const Value& v) {
        const Table* part = v.is_table() ? v.as_table().get() : nullptr;
        if (!k.is_string() || !part || !part->get("name").is_string()) {
            if (bad.empty()) bad = "parts: every part needs a key and a name";
            return;
        }
        // Indexed by the record key, while the skeleton stores the name field. Given foo = {name =
        // "bar"}, a placement has to say foo to find the part.
        part_index[k.string()] = b.add_part(part->get("name").as_string(),
                                            Vec2{part->get("offsetX").number_or(0), part->get("offsetY").number_or(0)});
    });
    if (!bad.empty()) return refuse(bad);

    const Table* animations = table_at(record, "animations");
    if (!animations) return refuse("animations: missing");
    for (std::size_t ai = 0; ai < animations->length(); ++ai) {
        const std::string where_a = format("animations[%d]", static_cast<int>(ai + 1));
        const Value& av = animations->at(ai + 1);
        const Table* animation = av.is_table() ? av.as_table().get() : nullptr;
        if (!animation || !animation->get("name").is_string()) return refuse(where_a + ".name: missing");
        const Table* frames = table_at(*animation, "frames");
        if (!frames) return refuse(where_a + ".frames: missing");
        SkeletalAnimation& anim = b.add_animation(animation->get("name").as_string());
        for (std::size_t fi = 0; fi < frames->length(); ++fi) {
            const std::string where_f = format("%s.frames[%d]", where_a, static_cast<int>(fi + 1));
            const Value& fv = frames->at(fi + 1);
            const Table* frame_record = fv.is_table() ? fv.as_table().get() : nullptr;
            const Table* placements = frame_record ? table_at(*frame_record, "parts") : nullptr;
            if (!placements) return refuse(where_f + ".parts: missing");
            // Added before its placements are resolved, so a frame with none, or with all of them
            // skipped, still exists and later frames keep their numbers.
            SkeletalFrame& frame = b.add_frame(anim);
            for (std::size_t pi = 0; pi < placements->length(); ++pi) {
                const std::string where_p = format("%s.parts[%d]", where_f, static_cast<int>(pi + 1));
                const Value& pv = placements->at(pi + 1);
                const Table* p = pv.is_table() ? pv.as_table().get() : nullptr;
                if (!p || !p->get("name").is_string()) return refuse(where_p + ".name: missing");
                std::string why;
                auto entry = placement_of(*p, 1, why);
                if (!entry) return refuse(where_p + "." + why);
                // The transform was checked first, so a broken xform refuses the file even when
                // the part is unknown. An unknown name alone costs only this placement, which
                // takes up no entry position.
                const auto part = part_index.find(p->get("name").as_string());
                if (part == part_index.end()) {
                    // It could not be drawn; the rest of the frame still is.
                    warnings.push_back(format("%s: no part named %s", where_p, p->get("name").as_string()));
                    continue;
                }
                entry->index = part->second;
                push_entry(frame, *entry);
            }
            const Table* points = table_at(*frame_record, "attachPoints");
            // attachPoints is optional, and the null test in the loop condition covers its
            // absence.
            for (std::size_t pi = 0; points && pi < points->length(); ++pi) {
                const std::string where_p = format("%s.attachPoints[%d]", where_f, static_cast<int>(pi + 1));
                const Value& pv = points->at(pi + 1);
                const Table* p = pv.is_table() ? pv.as_table().get() : nullptr;
                if (!p || !p->get("name").is_string()) return refuse(where_p + ".name: missing");
                std::string why;
                auto entry = placement_of(*p, 8, why);
                if (!entry) return refuse(where_p + "." + why);
                const std::string& point = p->get("name").as_string();
                const auto known = b.skeleton().attach_idx.find(point);
                // Must be set before push_entry, which uses it as the key of the attach map. With
                // mouth known as 1, a new eye becomes 2 and keeps that number in later frames.
                entry->index = known != b.skeleton().attach_idx.end() ? known->second : b.add_attach_point(point);
                push_entry(frame, *entry);
            }
        }
    }
    b.definition().fps = number_at(record, "fps");
    b.definition().part_scale_compensation = number_at(record, "partScaleCompensation");
    return b.finish(std::move(warnings));
}

}  // namespace zq
