/*
 * Turns the step counter into one of four glyphs and writes it after a backspace, over the glyph
 * before.
 */
#include "common/frame/spin.h"

#include "common/frame/frame.h"

namespace frame {

char Spinner::glyph_for(std::uint16_t counter, std::uint16_t period, Order order) {
    // With period 10, counter 30 gives 30 / 10 = 3, the slash; backwards takes glyph 0.
    unsigned g = (counter % (4u * period)) / period;
    return order == Order::forwards ? glyph_row[g] : glyph_row[3 - g];
}

void Spinner::show_glyph(host::Host& host, std::uint16_t period, Order order) {
    if (!console_is_screen(host)) return;  // a log keeps the messages, not the animation
    char text[2] = {'\b', glyph_for(counter_, period, order)};
    say(host, std::string_view(text, 2));
    shown_ = true;
}

}  // namespace frame
