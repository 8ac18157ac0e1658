// Sources of this folder arrive with the server component.
