// Each tool window as it first shows: every control inside the window, every text whole, nothing
// on a group box's frame line.
#include "Look.h"
#include "ToolsFixture.h"

namespace {

class LookTest : public ToolsTest {};

TEST_F(LookTest, EveryTextShowsWhole) {
    SetClock(2024, 5, 15, 14, 30, 5);
    CheckEveryWindow(Dir(), "", [](QWidget&) {});
}

}  // namespace
