/* Internal side of the print-file queue. */
#ifndef KP_QUEUE_H
#define KP_QUEUE_H

/* The registered destination (malloc'd copy) when finished files are to be
 * renamed onto it and may be removed on failure; NULL otherwise. */
char *kp_queue_temp_folder(void);

#endif
