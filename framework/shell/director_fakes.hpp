#pragma once
// In-memory stand-ins for everything the director is given, for tests and
// headless runs. Each keeps what it was asked and, when given a journal,
// writes one line per call that matters to the order of a run.

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/engine/platform_services.hpp"
#include "framework/shell/director_services.hpp"

namespace zq {

/// Lines of a run, in order, shared by the fakes and the stand-in screens.
using DirectorJournal = std::vector<std::string>;

/// Texture groups counted by name; the queue finishes one group per poll.
class FakeTextureGroups final : public TextureGroups {
public:
    explicit FakeTextureGroups(DirectorJournal* journal = nullptr) : m_journal(journal) {}
    bool has_group(const std::string& folder, const std::string& group) const override;
    void queue(double scale, const std::string& folder, const std::string& group) override;
    void queue_when_drawn(double scale, const std::string& folder, const std::string& group) override;
    void load_now(double scale, const std::string& folder, const std::string& group) override;
    void release(const std::string& group, double scale) override;
    bool queue_done() override;
    std::size_t queued() const override { return m_queue.size(); }
    void load_default_atlas() override { ++default_atlas_loads; }
    std::vector<std::string>& last_preloaded_group_names() override { return m_last_preloaded; }

    /// Folder and group pairs that exist; with `every_folder_has_all`, every pair does.
    std::set<std::pair<std::string, std::string>> present;
    bool every_folder_has_all = true;
    /// Uses by group.
    std::map<std::string, int, std::less<>> uses;
    /// Every load as "group@scale from folder", in order.
    std::vector<std::string> loads;
    /// The groups whose images are left to be read when first drawn.
    std::set<std::string, std::less<>> read_when_drawn;
    int default_atlas_loads = 0;

private:
    struct Pending {
        double scale;
        std::string folder, group;
    };
    void load(const Pending& p);
    DirectorJournal* m_journal;
    std::vector<Pending> m_queue;
    std::vector<std::string> m_last_preloaded;
};

/// Sound groups counted by name; the queue finishes one group per poll.
class FakeSoundGroups final : public SoundGroups {
public:
    explicit FakeSoundGroups(DirectorJournal* journal = nullptr) : m_journal(journal) {}
    bool init(const std::string& folder, const std::vector<std::string>& overrides) override;
    bool has_sound_data(const std::string& folder) const override { return sound_folders.contains(folder); }
    void set_source_mode(const std::optional<std::string>& mode) override { source_mode = mode; }
    void queue(const std::string& group) override { m_queue.push_back(group); }
    bool queue_done() override;
    std::size_t queued() const override { return m_queue.size(); }
    void release(const std::string& group) override;
    void update(double dt) override;

    std::set<std::string> sound_folders;
    std::optional<std::string> initialised_with;
    std::optional<std::string> source_mode;
    std::map<std::string, int, std::less<>> uses;
    int updates = 0;

private:
    DirectorJournal* m_journal;
    std::vector<std::string> m_queue;
};

/// Records the registry's calls.
class FakePlatformServices final : public PlatformServicesHub {
public:
    explicit FakePlatformServices(DirectorJournal* journal = nullptr) : m_journal(journal) {}
    void init(bool only_essential) override;
    void update(double dt) override;
    void shutdown() override { ++shutdowns; }
    std::vector<bool> inits;  ///< the `only_essential` flag of each call
    int updates = 0;
    int shutdowns = 0;

private:
    DirectorJournal* m_journal;
};

/// Consent with settable answers.
class FakeConsent final : public ConsentService {
public:
    void init() override { ++inits; }
    bool has_consent() const override { return consent; }
    bool should_ask() const override { return ask; }
    void give_consent_with_age(double month, double year) override;
    bool consent = true;
    bool ask = false;
    int inits = 0;
    std::vector<std::pair<double, double>> given;  ///< (month, year) of each call
};

/// Remote values from a table.
class FakeRemoteConfig final : public RemoteConfigValues {
public:
    void init() override { ++inits; }
    void reload() override { ++reloads; }
    Value value(const std::string& name) const override { return values->get(name); }
    TablePtr values = Table::make();
    int inits = 0, reloads = 0;
};

/// Counts its start.
class FakeAchievements final : public AchievementsInit {
public:
    void init() override { ++inits; }
    int inits = 0;
};

/// The global save and slots in memory. A created slot holds `slot_template`.
class MemoryPersistence final : public Persistence {
public:
    explicit MemoryPersistence(DirectorJournal* journal = nullptr) : m_journal(journal) {}
    TablePtr load_global() override { return global; }
    bool save_global(const TablePtr& data, bool should_sync) override;
    TablePtr load_slot(std::optional<int> index = std::nullopt) override;
    TablePtr create_slot(int index) override;
    bool set_active_slot(int index) override;
    void import_plist(const std::string& name) override { imports.push_back(name); }

    TablePtr global = Table::make();
    std::map<int, TablePtr> slots;
    std::optional<int> active_slot;
    TablePtr slot_template = Table::make();
    int global_saves = 0;
    std::vector<int> created;
    std::vector<std::string> imports;

private:
    DirectorJournal* m_journal;
};

/// Texts from a table; the key itself when missing.
class FakeLocale final : public LocaleService {
public:
    std::string text(const std::string& key) const override;
    void set_locale(const std::string& locale) override { locale_code = locale; }
    std::string current() const override { return locale_code; }
    std::map<std::string, std::string, std::less<>> texts;
    std::string locale_code = "en";
};

/// A stage as the fake maker describes it.
struct FakeStagePlan {
    std::vector<std::string> textures, sounds;
    std::optional<std::vector<std::string>> available_towers;
    std::optional<int> comic;
    std::optional<double> max_heroes;
    /// Set: the script fails to load with this reason.
    std::optional<std::string> fails;
};

/// Stages by number; a number without a plan makes an empty stage. The deck
/// is the slot's selected hero, with the towers and powers of `deal_towers`
/// and `deal_powers` when set.
class FakeStageMaker final : public StageMaker {
public:
    explicit FakeStageMaker(DirectorJournal* journal = nullptr) : m_journal(journal) {}
    StageMade make_stage(const StageRequest& request) override;
    StageDeal deal(const TablePtr& slot, double mode, std::optional<double> max_heroes) override;
    std::map<int, FakeStagePlan> stages;
    std::optional<std::vector<std::string>> deal_towers, deal_powers;
    std::vector<StageRequest> requests;

private:
    DirectorJournal* m_journal;
};

/// A clock that moves only when told to, and by the sleeps asked of it.
class FakeSystem final : public SystemServices {
public:
    double time() const override { return now; }
    void sleep(double seconds) override;
    std::string clipboard_text() const override { return clipboard; }
    void set_clipboard_text(std::string_view text) override { clipboard = std::string(text); }
    bool open_url(std::string_view url) override { return url_openable(url); }
    void quit() override { quit_asked = true; }
    bool quit_requested() const override { return quit_asked; }
    double now = 0;
    std::vector<double> sleeps;
    std::string clipboard;
    bool quit_asked = false;
};

/// A window of a settable drawable size.
class FakeWindow final : public Window {
public:
    int display_count() const override { return 1; }
    std::vector<DisplayMode> fullscreen_modes(int) const override { return {}; }
    std::optional<DisplayMode> desktop_mode(int) const override { return std::nullopt; }
    PixelSize size() const override { return drawable; }
    PixelSize drawable_size() const override { return drawable; }
    void set_size(int w, int h) override { drawable = {w, h}; }
    bool set_fullscreen(FullscreenMode m) override { mode = m; return true; }
    FullscreenMode fullscreen() const override { return mode; }
    void set_title(std::string_view t) override { title = std::string(t); }
    void set_icon(const RgbaImage&) override {}
    void set_cursor(const RgbaImage& image, int x, int y) override { cursors.push_back({image.w, x, y}); }
    void minimize() override { ++minimized; }
    bool has_focus() const override { return true; }
    PixelSize drawable{1024, 768};
    FullscreenMode mode = FullscreenMode::windowed;
    std::string title;
    int minimized = 0;
    std::vector<std::array<int, 3>> cursors;  ///< width and hot spot of every cursor set
};

}  // namespace zq
