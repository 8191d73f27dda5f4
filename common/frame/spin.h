// The console progress indicator: one glyph per period of steps, each glyph
// written over the one before.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/host.h"

namespace frame {

enum class Order { forwards, backwards };

inline constexpr char glyph_row[] = "-\\|/";

class Spinner {
public:
    // Advances one step; writes "\b" and a glyph to the host's console when
    // the step counter is a multiple of the period. The counter wraps from
    // 65535 to 0.
    void spin(host::Host& host, std::uint16_t period, Order order) {
        ++counter_;
        if (counter_ % period == 0) show_glyph(host, period, order);
    }

    // Advances many steps at once, writing every glyph that single steps
    // would have written.
    void advance(host::Host& host, std::uint64_t steps, std::uint16_t period, Order order) {
        while (steps > 0) {
            // Steps to the next multiple of the period, or to the wrap to 0.
            std::uint32_t to_glyph = std::min<std::uint32_t>(period - counter_ % period, 65536u - counter_);
            if (steps < to_glyph) {
                counter_ = static_cast<std::uint16_t>(counter_ + steps);
                return;
            }
            counter_ = static_cast<std::uint16_t>(counter_ + to_glyph - 1);
            steps -= to_glyph;
            spin(host, period, order);
        }
    }

    std::uint16_t counter() const { return counter_; }
    // Whether a glyph stands on the screen.
    bool shown() const { return shown_; }
    void set_counter(std::uint16_t value) { counter_ = value; }

    // The glyph for a counter that is a multiple of the period.
    static char glyph_for(std::uint16_t counter, std::uint16_t period, Order order);

private:
    void show_glyph(host::Host& host, std::uint16_t period, Order order);
    std::uint16_t counter_ = 0;
    bool shown_ = false;
};

}  // namespace frame
