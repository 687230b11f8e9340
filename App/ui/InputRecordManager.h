#pragma once
// The address bar's input history. Least body until the address bar lands.

class InputRecordManager {
public:
    static InputRecordManager *instance();
    static void release();
};
