#pragma once
// A screen's navigation network: a directed, weighted graph whose nodes are
// sprites of the screen, asked by walking characters for the next node on the
// cheapest route. Named links can be closed and opened again at run time.
// The network does not own its sprites. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvel {

class Layer;
class Sprite;
class XmlNode;

struct NavigationLink {
    Sprite* from = nullptr;
    bool bothWays = true;
    Sprite* to = nullptr;
    uint32_t weight = 1;
};

struct NavigationEdge {
    Sprite* to = nullptr;
    uint32_t weight = 1;
};

class NavigationNetwork {
public:
    // Each child names a node sprite of the screen; each of its children a link
    // from it (sprite, both_ways, connected, weight, name).
    NavigationNetwork(Layer* screen, XmlNode* element);

    // The node after `from` on the cheapest route (ties: the route found first
    // in declaration order); null when from is to or no route exists.
    Sprite* FindNextStep(Sprite* from, Sprite* to) const;
    bool CanReach(Sprite* from, Sprite* to) const;
    // False for a name no link carries.
    bool EnableLink(const std::string& name);
    bool DisableLink(const std::string& name);

    // The outgoing edges of a node, in the order they were added.
    std::vector<NavigationEdge> EdgesFrom(Sprite* node) const;

private:
    void AddEdge(Sprite* from, Sprite* to, uint32_t weight);
    void RemoveEdge(Sprite* from, Sprite* to);
    void Search(Sprite* node, Sprite* goal, std::vector<Sprite*>& path, uint64_t cost, std::vector<Sprite*>& best,
                uint64_t& bestCost, bool stopAtFirst) const;

    std::map<std::string, NavigationLink> links_;
    std::multimap<Sprite*, NavigationEdge> edges_;
};

}  // namespace orvel
