#pragma once
// The group box look of the tool windows: an etched frame whose top line runs through the middle of
// the caption, the caption written over it at 8 pixels from the left. The style's own look puts the
// caption above the frame, so controls placed for this look would sit on the style's top line.

#include <QRect>

class QGroupBox;

// The frame's outer rectangle in the box's coordinates.
QRect GroupFrameRect(const QGroupBox* box);

// Draws the box in this look from now on.
void UseGroupFrame(QGroupBox* box);
bool HasGroupFrame(const QGroupBox* box);
