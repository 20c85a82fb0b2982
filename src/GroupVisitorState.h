#pragma once

#include <QString>
#include <functional>

namespace velmora {

// The state the visitor table holds for visitor `vid`, -1 for a visitor it does not know. The group
// list asks it with its own lock held, so the list's lock always comes before the table's.
int GroupVisitorState(const QString& vid);

// Lets tests answer for the visitor table; an empty function restores the table.
void SetGroupVisitorStateForTesting(std::function<int(const QString&)> source);

} // namespace velmora
