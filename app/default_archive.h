// The data archive "calvorn.dat" of the default web files, written by the
// build from data/web/ and carried by the program for new working
// directories.
#pragma once

const char* default_archive_bytes();
int default_archive_length();
