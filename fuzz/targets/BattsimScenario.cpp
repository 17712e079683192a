// battsim's scenario files and endpoint options as anyone may write them.
#include "FuzzInput.h"
#include "Scenario.h"

// Gives the whole input to two parsers in turn, where a ScenarioError is a normal refusal; each
// group of a scenario that parses must have counts from zero up to its type's limits.
BATTMON_FUZZ_TARGET(BattsimScenario)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        bsim::parseEndpoint(text);
    } catch (const bsim::ScenarioError&) {
    }
    // A try of its own, so text refused as an endpoint still reaches the scenario parser.
    try {
        const bsim::Scenario s = bsim::parseScenario(text);
        for (const auto& g : s.groups) {
            const auto limits = bsim::limitsOf(g.type);
            if (g.cells > limits.cells || g.temps > limits.temps || g.tiebars > limits.tiebars ||
                g.rcaps > limits.rcaps || g.cells < 0 || g.temps < 0 || g.tiebars < 0 || g.rcaps < 0)
                bmfuzz::finding();
        }
    } catch (const bsim::ScenarioError&) {
    }
    return 0;
}
