// The battle's interface panels, made into the world's HUD slots by the set-up at the first battle frame.
#pragma once

class CSlgWorld;

// Installs the HUD maker into the world; the set-up calls it after the clock.
void SlgInstallHud(CSlgWorld& world);
