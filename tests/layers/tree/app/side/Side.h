/*
 * Declares one empty class at global scope and includes nothing.
 */
#pragma once
class Side {
};
