/*
 * Builds a directed graph from XML and answers route questions by exhaustive depth-first search.
 * The constructor resolves sprite names on the screen, adds an edge for each connected link and
 * records the named ones. EnableLink and DisableLink later add or remove the edges of such a
 * record, while FindNextStep and CanReach share Search over whatever edges exist at that moment.
 */
#include "framework/scene/navnetwork.h"

#include <algorithm>

#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"

namespace orvel {

NavigationNetwork::NavigationNetwork(Layer* screen, XmlNode* element) {
    for (XmlNode* node = element->FirstChild(); node; node = node->NextSibling()) {
        Sprite* from = screen->FindSprite(node->GetAttributeOr("name", ""));
        for (XmlNode* link = node->FirstChild(); link; link = link->NextSibling()) {
            Sprite* to = screen->FindSprite(link->GetAttributeOr("sprite", ""));
            const bool bothWays = link->GetBool("both_ways", true);
            const bool connected = link->GetBool("connected", true);
            uint32_t weight = 1;
            link->ReadUInt("weight", weight, 1);
            if (connected) {
                AddEdge(from, to, weight);
                if (bothWays) AddEdge(to, from, weight);
            }
            // A named link is recorded even when it starts unconnected, so that EnableLink can
            // open it later. A repeated name replaces the earlier record, but the edges already
            // added stay.
            const std::string name = link->GetAttributeOr("name", "");
            if (!name.empty()) links_[name] = NavigationLink{from, bothWays, to, weight};
        }
    }
}

void NavigationNetwork::AddEdge(Sprite* from, Sprite* to, uint32_t weight) {
    // A multimap keeps equal keys in insertion order.
    edges_.emplace(from, NavigationEdge{to, weight});
}

// Takes out just the first matching edge, so parallel edges between the same two sprites go one
// per call.
void NavigationNetwork::RemoveEdge(Sprite* from, Sprite* to) {
    auto [begin, end] = edges_.equal_range(from);
    auto it = std::find_if(begin, end, [&](const auto& e) { return e.second.to == to; });
    if (it != end) edges_.erase(it);
}

std::vector<NavigationEdge> NavigationNetwork::EdgesFrom(Sprite* node) const {
    std::vector<NavigationEdge> out;
    auto [begin, end] = edges_.equal_range(node);
    for (auto it = begin; it != end; ++it) out.push_back(it->second);
    return out;
}

bool NavigationNetwork::EnableLink(const std::string& name) {
    auto it = links_.find(name);
    if (it == links_.end()) return false;
    const NavigationLink& link = it->second;
    // A reopened edge goes behind the other edges of its node, which can change which of two
    // equally cheap routes is found first.
    AddEdge(link.from, link.to, link.weight);
    if (link.bothWays) AddEdge(link.to, link.from, link.weight);
    return true;
}

bool NavigationNetwork::DisableLink(const std::string& name) {
    auto it = links_.find(name);
    if (it == links_.end()) return false;
    const NavigationLink& link = it->second;
    RemoveEdge(link.from, link.to);
    if (link.bothWays) RemoveEdge(link.to, link.from);
    return true;
}

// The path holds the nodes from the start to this one and doubles as the visited set, so cycles
// end. An empty best means no route yet; bestCost counts only once best is filled.
void NavigationNetwork::Search(Sprite* node, Sprite* goal, std::vector<Sprite*>& path, uint64_t cost,
                               std::vector<Sprite*>& best, uint64_t& bestCost, bool stopAtFirst) const {
    if (node == goal) {
        if (!best.empty() && cost >= bestCost) return;
        best = path;
        bestCost = cost;
        return;
    }
    // Weights are unsigned, so a partial route that already costs as much as the best cannot beat
    // it. With routes of 2+2 and 1+3, the first one found stays.
    if (!best.empty() && cost >= bestCost) return;
    auto [begin, end] = edges_.equal_range(node);
    for (auto it = begin; it != end; ++it) {
        Sprite* next = it->second.to;
        if (std::find(path.begin(), path.end(), next) != path.end()) continue;
        path.push_back(next);
        Search(next, goal, path, cost + it->second.weight, best, bestCost, stopAtFirst);
        path.pop_back();
        if (stopAtFirst && !best.empty()) return;
    }
}

Sprite* NavigationNetwork::FindNextStep(Sprite* from, Sprite* to) const {
    if (from == to) return nullptr;
    std::vector<Sprite*> path{from};
    std::vector<Sprite*> best;
    uint64_t bestCost = 0;
    Search(from, to, path, 0, best, bestCost, false);
    // The path was seeded with the start, so best[0] is the start and best[1] the step to take.
    return best.size() >= 2 ? best[1] : nullptr;
}

bool NavigationNetwork::CanReach(Sprite* from, Sprite* to) const {
    if (from == to) return true;
    std::vector<Sprite*> path{from};
    std::vector<Sprite*> best;
    uint64_t bestCost = 0;
    Search(from, to, path, 0, best, bestCost, true);
    return !best.empty();
}

}  // namespace orvel
