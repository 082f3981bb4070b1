#pragma once
// velk-parser: reads and writes .velm flows.
