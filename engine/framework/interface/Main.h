#pragma once
// The program's main routine, called by process entry with the program's arguments.
//
// It first asks every enabled social service whether the process should end at once
// (for instance because the service's own launcher restarts the program); the first yes
// returns 1 and nothing else starts. Otherwise it initialises the social services and
// hands control to the platform application's Main, which runs the engine; it returns 0.
// An exception that reaches it is reported through the platform application's Error.
int qenMain(int argc, char** argv);
