#pragma once
// What the demo and its checks use to look at a running battmon without a person at the screen:
// with BATTMON_SCREENSHOT_DIR set, the screen is saved there as a PNG every
// BATTMON_SCREENSHOT_INTERVAL seconds (default 5), numbered in order.
namespace bm {

class TfrmMainForm;
void installDemoHooks(TfrmMainForm& main);

}  // namespace bm
