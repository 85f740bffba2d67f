#pragma once
// Hidraw nodes grouped by the device they belong to, so that a device with several nodes (a
// mouse's pointer, keyboard and vendor interfaces) comes and goes once: its arrival is due once
// its nodes have settled (no further node for the settle time), with the path of its last node;
// its removal when its last node is gone. Nodes there from the start belong to devices whose
// arrival needs no telling. A device that goes before its arrival was told never came, as far as
// anyone knows: neither is told.
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmar::lowerdev {

class NodeGroups {
  public:
    using Clock = std::chrono::steady_clock;

    explicit NodeGroups(Clock::duration settle) : settle_(settle) {}

    // A node that is there when the watch starts.
    void Present(const std::string& node, const std::string& device) {
        Add(node, device, Clock::now());
        devices_[device].told = true;
    }

    void Added(const std::string& node, const std::string& device, Clock::time_point now) {
        Add(node, device, now);
    }

    // The path to tell the removal under, when this was the device's last node.
    std::optional<std::string> Removed(const std::string& node) {
        auto known = nodeDevice_.find(node);
        if (known == nodeDevice_.end()) return node;  // a node never seen to come: told as it is
        auto device = devices_.find(known->second);
        nodeDevice_.erase(known);
        if (device == devices_.end()) return std::nullopt;
        device->second.nodes.erase(node);
        if (!device->second.nodes.empty()) return std::nullopt;
        const bool told = device->second.told;
        devices_.erase(device);
        if (!told) return std::nullopt;
        return node;
    }

    // Time until the next arrival is due; nullopt when none waits.
    std::optional<Clock::duration> UntilDue(Clock::time_point now) const {
        std::optional<Clock::duration> first;
        for (const auto& [key, device] : devices_) {
            if (device.told) continue;
            Clock::duration left = device.settled > now ? device.settled - now : Clock::duration{};
            if (!first || left < *first) first = left;
        }
        return first;
    }

    // The arrivals due now, each as the path of the device's last node; each told once.
    std::vector<std::string> Due(Clock::time_point now) {
        std::vector<std::string> arrivals;
        for (auto& [key, device] : devices_) {
            if (device.told || device.settled > now) continue;
            device.told = true;
            arrivals.push_back(device.lastNode);
        }
        return arrivals;
    }

  private:
    struct Device {
        std::set<std::string> nodes;
        std::string lastNode;
        bool told = false;
        Clock::time_point settled{};
    };

    void Add(const std::string& node, const std::string& device, Clock::time_point now) {
        if (auto old = nodeDevice_.find(node); old != nodeDevice_.end() && old->second != device)
            Removed(node);  // a node name reused by another device
        nodeDevice_[node] = device;
        Device& d = devices_[device];
        d.nodes.insert(node);
        d.lastNode = node;
        if (!d.told) d.settled = now + settle_;
    }

    Clock::duration settle_;
    std::map<std::string, std::string> nodeDevice_;  // node path → device key
    std::map<std::string, Device> devices_;
};

}  // namespace velmar::lowerdev
