#pragma once
// Value types of the layout engine: sizes, edges, lengths and the space a box may fill.
// Every length is in logical pixels.

#include <cstdint>
#include <optional>

namespace mavo_ui::layout {

template <class T>
struct Size {
    T width{};
    T height{};

    bool operator==(const Size&) const = default;
};

struct Point {
    float x = 0;
    float y = 0;

    bool operator==(const Point&) const = default;
};

template <class T>
struct Edges {
    T left{};
    T right{};
    T top{};
    T bottom{};

    static Edges all(T value) { return {value, value, value, value}; }
    bool operator==(const Edges&) const = default;
};

// A style length: auto, pixels, or a fraction of the containing box (0.5 is half).
struct Dimension {
    enum class Unit : std::uint8_t { Auto, Px, Percent };

    Unit unit = Unit::Auto;
    float value = 0;

    static Dimension automatic() { return {}; }
    static Dimension px(float v) { return {Unit::Px, v}; }
    static Dimension percent(float fraction) { return {Unit::Percent, fraction}; }

    bool is_auto() const { return unit == Unit::Auto; }
    // The length in pixels, or none when it is auto or a percentage of an unknown basis.
    std::optional<float> resolve(std::optional<float> basis) const {
        switch (unit) {
            case Unit::Px:
                return value;
            case Unit::Percent:
                if (basis) return *basis * value;
                return std::nullopt;
            case Unit::Auto:
                break;
        }
        return std::nullopt;
    }

    bool operator==(const Dimension&) const = default;
};

// The room offered to a box along one axis: a definite length, or the box's own min-content or
// max-content size when the room is not known yet (intrinsic sizing).
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };

    Kind kind = Kind::MaxContent;
    float value = 0;

    static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }

    bool is_definite() const { return kind == Kind::Definite; }
    std::optional<float> as_optional() const {
        if (is_definite()) return value;
        return std::nullopt;
    }

    bool operator==(const AvailableSpace&) const = default;
};

}  // namespace mavo_ui::layout
