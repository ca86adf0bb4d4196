#pragma once
// The application under a root of the benchmark's own, for benchmarks that run it in the real
// window loop and watch the frames go by: the root forwards every step to the application, its
// only child, and a benchmark overrides the steps it watches (calling these in turn).

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "app/reko_app.h"

namespace bench {

class AppRoot : public mavo_ui::widget::Widget {
public:
    // `app` is a reko::RekoApp (the program's factories hand it over as a plain widget).
    explicit AppRoot(std::unique_ptr<mavo_ui::widget::Widget> app) : app_{std::move(app)} {}

    reko::RekoApp& app() const { return static_cast<reko::RekoApp&>(*app_[0]); }
    const std::shared_ptr<media::VideoPlayer>& player() const { return app().player(); }

    void sync(mavo::doc::Document& document, const mavo_ui::widget::SyncCtx& ctx) override {
        app_[0]->sync(document, ctx);
    }
    mavo_ui::widget::NodeId build_layout(mavo_ui::widget::LayoutTree& tree, const mavo_ui::widget::Theme& theme,
                                         mavo_ui::widget::NodeRegistry& registry) override {
        return app_[0]->build_layout(tree, theme, registry);
    }
    void apply_layout(const mavo_ui::widget::LayoutTree& tree, mavo_ui::widget::NodeId node, double x,
                      double y) override {
        app_[0]->apply_layout(tree, node, x, y);
    }
    void draw(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
              const mavo_ui::widget::Theme& theme, const mavo_ui::widget::PaintCtx& paint) override {
        app_[0]->draw(scene, transform, text, theme, paint);
    }
    void draw_with_presence(mavo_ui::Scene& scene, const mavo_ui::Affine& transform, mavo_ui::TextRenderer& text,
                            const mavo_ui::widget::Theme& theme,
                            const mavo_ui::widget::PresenceCtx& presence) override {
        app_[0]->draw_with_presence(scene, transform, text, theme, presence);
    }
    void mark_drawn() override { app_[0]->mark_drawn(); }
    void handle_event(const mavo_ui::widget::Event& event, const mavo_ui::widget::Modifiers& modifiers,
                      mavo_ui::widget::EventCtx& ctx, mavo_ui::widget::NodeId node,
                      const mavo_ui::widget::LayoutTree& tree) override {
        app_[0]->handle_event(event, modifiers, ctx, node, tree);
    }
    std::span<const std::unique_ptr<mavo_ui::widget::Widget>> children() const override { return app_; }
    std::span<std::unique_ptr<mavo_ui::widget::Widget>> children_mut() override { return app_; }
    mavo_ui::Rect bounds() const override { return app_[0]->bounds(); }
    std::optional<mavo_ui::a11y::AccessNode> accessibility() const override { return app_[0]->accessibility(); }
    bool needs_idle_sync() const override { return app_[0]->needs_idle_sync(); }
    bool needs_redraw() const override { return app_[0]->needs_redraw(); }
    void collect_damage(std::vector<mavo_ui::Rect>& damage) const override { app_[0]->collect_damage(damage); }
    bool is_layout_dirty() const override { return app_[0]->is_layout_dirty(); }
    bool layout_needs_measure() const override { return app_[0]->layout_needs_measure(); }

private:
    std::unique_ptr<mavo_ui::widget::Widget> app_[1];
};

}  // namespace bench
